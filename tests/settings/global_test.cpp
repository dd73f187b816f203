#include "settings/Global.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Profile.h"
#include "support/FileSizeLimit.h"

namespace vantor::settings {
namespace {

class FakeWindow : public WindowPlacement {
public:
    QRect bounds{0, 0, 656, 480};
    QSize screen{1920, 1080};
    std::optional<int> showState = kShowStateNormal;
    std::optional<QRect> applied;

    QRect CurrentBounds() const override { return bounds; }
    QSize ScreenSize() const override { return screen; }
    void ApplyBounds(const QRect& r) override { applied = r; }
    std::optional<int> ShowState() const override { return showState; }
};

class SettingsStoreTest : public testing::Test {
protected:
    void SetUp() override { OptionsSetting = TOptionsSetting{}; }

    QString Put(const QByteArray& bytes) const {
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path_;
    }
    QByteArray Contents() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("options.ini"));
    FakeWindow window_;
};

TEST_F(SettingsStoreTest, NoFileGivesDefaultsAndACentredWindow) {
    OptionsSetting.ShowGridLines = true;
    OptionsSetting.Port = "7";
    LoadSaveOptionsAt(path_, true, &window_);
    const TOptionsSetting& o = OptionsSetting;
    EXPECT_FALSE(o.ShowGridLines);
    EXPECT_FALSE(o.ScanPort);
    EXPECT_EQ(o.Port, "21, 22, 23, 24, 25, 79, 80, 110, 119");
    EXPECT_TRUE(o.ShowDeadHost);
    EXPECT_FALSE(o.OnlyScanIP);
    EXPECT_FALSE(o.AutoRefresh);
    EXPECT_EQ(o.AutoTime, 1);
    EXPECT_EQ(o.FirstIP, "0.0.0.0");
    EXPECT_EQ(o.EndIP, "0.0.0.0");
    EXPECT_EQ(o.ScanThread, 40);
    EXPECT_EQ(o.IPTimeout, 2000);
    EXPECT_EQ(o.PortTimeout, 100);
    EXPECT_EQ(o.WindowState.Load(), WindowShowState::Normal);
    EXPECT_FALSE(QFile::exists(path_));
}

struct OptionCase {
    QByteArray options;  // lines of section "Options"
    std::function<int()> field;
    int expected;
};

TEST_F(SettingsStoreTest, ReadingRules) {
    const TOptionsSetting& o = OptionsSetting;
    const auto threads = [&o] { return int{o.ScanThread}; };
    const std::vector<OptionCase> cases = {
        {"Scan Thread=0", threads, 1},
        {"Scan Thread=-5", threads, 1},
        {"Scan Thread=500", threads, 500},
        {"Scan Thread=many", threads, 40},
        {"scan thread=0x10", threads, 16},
        {"IP Timeout=abc", [&o] { return int{o.IPTimeout}; }, 2000},
        {"IP Timeout=-3", [&o] { return int{o.IPTimeout}; }, -3},
        {"PORT TIMEOUT= 0x10 ", [&o] { return int{o.PortTimeout}; }, 16},
        {"AutoTime=0", [&o] { return int{o.AutoTime}; }, 0},
        {"ShowGridLines=2", [&o] { return int{o.ShowGridLines}; }, 1},
        {"ShowGridLines=yes", [&o] { return int{o.ShowGridLines}; }, 0},
        {"Scan Port=0x0", [&o] { return int{o.ScanPort}; }, 0},
        {"Scan Port=-1", [&o] { return int{o.ScanPort}; }, 1},
        {"Show Dead Host=0", [&o] { return int{o.ShowDeadHost}; }, 0},
        {"Show Dead Host=true", [&o] { return int{o.ShowDeadHost}; }, 1},
        {"ShowGridLines=1", [&o] { return int{o.ShowDeadHost}; }, 1},
        {"Only Scan IP=1", [&o] { return int{o.OnlyScanIP}; }, 1},
        {"AutoRefresh=1", [&o] { return int{o.AutoRefresh}; }, 1},
    };
    for (const OptionCase& c : cases) {
        Put("[OPTIONS]\r\n" + c.options + "\r\n");
        LoadSaveOptionsAt(path_, true, nullptr);
        EXPECT_EQ(c.field(), c.expected) << c.options.toStdString();
    }
}

TEST_F(SettingsStoreTest, TextsAreTakenAsStored) {
    Put("[Options]\nPort=80,  8080 ,x\nFirstIP=10.0.0.1\nEndIP=\n");
    LoadSaveOptionsAt(path_, true, nullptr);
    EXPECT_EQ(OptionsSetting.Port, "80,  8080 ,x");
    EXPECT_EQ(OptionsSetting.FirstIP, "10.0.0.1");
    EXPECT_EQ(OptionsSetting.EndIP, "");
}

// Where the stored placement puts the window: stored bounds as they are,
// missing ones centred on the screen at the current size (the division
// truncating toward zero), none at all when the window opens maximized.
TEST_F(SettingsStoreTest, WindowPlacementTable) {
    const struct {
        const char* window;  // lines of section "Window"
        QSize screen;
        QRect current;
        std::optional<QRect> applied;
        WindowShowState state;
    } cases[] = {
        {"", {1920, 1080}, {0, 0, 656, 480}, QRect(632, 300, 656, 480), WindowShowState::Normal},
        {"", {800, 600}, {5, 5, 1001, 603}, QRect(-100, -1, 1001, 603), WindowShowState::Normal},
        {"Width=600\r\n",
         {1000, 800},
         {0, 0, 400, 300},
         QRect(300, 250, 600, 300),
         WindowShowState::Normal},
        {"State=3\r\nLeft=10\r\nTop=20\r\nWidth=300\r\nHeight=200\r\n",
         {1920, 1080},
         {0, 0, 656, 480},
         std::nullopt,
         WindowShowState::Maximized},
        {"State=2\r\nLeft=-5000\r\nTop=20\r\nWidth=300\r\nHeight=0\r\n",
         {1920, 1080},
         {0, 0, 656, 480},
         QRect(-5000, 20, 300, 0),
         WindowShowState::Normal},
        {"State=1\r\nLeft=-5000\r\nTop=20\r\nWidth=300\r\nHeight=0\r\n",
         {1920, 1080},
         {0, 0, 656, 480},
         QRect(-5000, 20, 300, 0),
         WindowShowState::Normal},
        {"State=x\r\nLeft=-5000\r\nTop=20\r\nWidth=300\r\nHeight=0\r\n",
         {1920, 1080},
         {0, 0, 656, 480},
         QRect(-5000, 20, 300, 0),
         WindowShowState::Normal},
        {"Left=-5000\r\nTop=20\r\nWidth=300\r\nHeight=0\r\n",
         {1920, 1080},
         {0, 0, 656, 480},
         QRect(-5000, 20, 300, 0),
         WindowShowState::Normal},
    };
    for (const auto& c : cases) {
        OptionsSetting = TOptionsSetting{};
        window_ = FakeWindow{};
        window_.screen = c.screen;
        window_.bounds = c.current;
        Put(QByteArray("[Window]\r\n") + c.window);
        LoadSaveOptionsAt(path_, true, &window_);
        EXPECT_EQ(window_.applied, c.applied) << c.window;
        EXPECT_EQ(OptionsSetting.WindowState.Load(), c.state) << c.window;
    }
}

const QByteArray kDefaultsFile =
    "[Options]\r\nShowGridLines=0\r\nScan Port=0\r\n"
    "Port=21, 22, 23, 24, 25, 79, 80, 110, 119\r\nShow Dead Host=1\r\nOnly Scan IP=0\r\n"
    "Scan Thread=40\r\nIP Timeout=2000\r\nPort Timeout=100\r\nFirstIP=0.0.0.0\r\n"
    "EndIP=0.0.0.0\r\nAutoRefresh=0\r\nAutoTime=1\r\n[Window]\r\n";

TEST_F(SettingsStoreTest, LoadThenSaveWritesEveryKeyInOrder) {
    LoadSaveOptionsAt(path_, true, &window_);
    window_.bounds = QRect(12, 34, 640, 480);
    window_.showState = kShowStateMinimized;
    LoadSaveOptionsAt(path_, false, &window_);
    EXPECT_EQ(Contents(),
              kDefaultsFile + "State=2\r\nLeft=12\r\nTop=34\r\nWidth=640\r\nHeight=480\r\n");

    window_.showState.reset();
    QFile::remove(path_);
    LoadSaveOptionsAt(path_, false, &window_);
    EXPECT_EQ(Contents(), kDefaultsFile + "Left=12\r\nTop=34\r\nWidth=640\r\nHeight=480\r\n");
}

TEST_F(SettingsStoreTest, SaveReplacesValuesAndKeepsForeignLines) {
    Put("; kept\r\n[options]\r\nscan thread=3\r\nMine=1\r\n\r\n[Other]\r\nx=y\r\n");
    LoadSaveOptionsAt(path_, true, nullptr);
    OptionsSetting.ScanThread = 64;
    OptionsSetting.Port = "[不知]";
    LoadSaveOptionsAt(path_, false, nullptr);
    const platform::ProfileFile saved(path_);
    EXPECT_EQ(saved.ReadString("Other", "x", ""), "y");
    EXPECT_EQ(saved.ReadString("Options", "Mine", ""), "1");
    EXPECT_EQ(saved.ReadInteger("Options", "Scan Thread", 0), 64);
    EXPECT_EQ(saved.ReadString("Options", "Port", ""), "[不知]");
    EXPECT_TRUE(Contents().startsWith("; kept\r\n[options]\r\nscan thread=64\r\nMine=1\r\n"));
    EXPECT_EQ(OptionsSetting.ScanThread, 64);
}

using vantor::test::FileSizeLimit;

TEST_F(SettingsStoreTest, RefusedWriteNamesThePathAndKeepsEarlierKeys) {
    LoadSaveOptionsAt(path_, true, nullptr);
    try {
        FileSizeLimit limit(120);
        LoadSaveOptionsAt(path_, false, &window_);
        FAIL() << "the write was not refused";
    } catch (const IniWriteError& error) {
        EXPECT_EQ(error.Text(), "Unable to write to " + path_);
        EXPECT_EQ(error.Path(), path_);
    }
    const platform::ProfileFile partial(path_);
    EXPECT_EQ(partial.ReadString("Options", "Only Scan IP", "missing"), "0");
    EXPECT_EQ(partial.ReadString("Options", "Scan Thread", "missing"), "missing");
    EXPECT_FALSE(partial.Value("Window", "Left").has_value());

    QFile::setPermissions(path_, QFileDevice::ReadOwner);
    const QByteArray before = Contents();
    EXPECT_THROW(LoadSaveOptionsAt(path_, false, &window_), IniWriteError);
    EXPECT_EQ(Contents(), before);
}

TEST_F(SettingsStoreTest, DefaultEntryPointUsesTheSettingsFilePath) {
    OverrideSettingsFilePath(path_);
    EXPECT_EQ(SettingsFilePath(), path_);
    OptionsSetting.AutoTime = 9;
    LoadSaveOptions(false, nullptr);
    OptionsSetting.AutoTime = 0;
    LoadSaveOptions(true, nullptr);
    EXPECT_EQ(OptionsSetting.AutoTime, 9);
    OverrideSettingsFilePath({});
    EXPECT_NE(SettingsFilePath(), path_);
    EXPECT_TRUE(SettingsFilePath().endsWith("/options.ini"));
}

}  // namespace
}  // namespace vantor::settings
