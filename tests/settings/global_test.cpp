#include "settings/Global.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <optional>
#include <vector>

#include "platform/AppPaths.h"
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
    EXPECT_EQ(o.HistoryScans, 200);
    EXPECT_EQ(o.WindowState.Load(), WindowShowState::Normal);
    EXPECT_FALSE(QFile::exists(path_));
}

struct OptionCase {
    QByteArray options;  // lines of section "Options"
    std::function<int()> field;
    int expected;
    bool told = false;  // the load says the value gave way to the default
};

TEST_F(SettingsStoreTest, ReadingRules) {
    const TOptionsSetting& o = OptionsSetting;
    const auto threads = [&o] { return int{o.ScanThread}; };
    const auto historyScans = [&o] { return int{o.HistoryScans}; };
    const auto inFlight = [&o] { return int{o.SweepInFlight}; };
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
        {"History Scans=3", historyScans, 3},
        {"history scans=0", historyScans, 200, true},
        {"History Scans=-2", historyScans, 200, true},
        {"History Scans=100000", historyScans, 100000},
        {"History Scans=100001", historyScans, 200, true},
        {"History Scans=lots", historyScans, 200},
        {"Keep History=0", historyScans, 200},
        {"Mark Unknown Devices=0", [&o] { return int{o.MarkUnknownDevices}; }, 0},
        {"Only Scan IP=0", [&o] { return int{o.MarkUnknownDevices}; }, 1},
        {"Sweep In Flight=256", inFlight, 256},
        {"sweep in flight=0", inFlight, 1},
        {"Sweep In Flight=1025", inFlight, 1024},
        {"Sweep In Flight=lots", inFlight, 64},
    };
    for (const OptionCase& c : cases) {
        Put("[OPTIONS]\r\n" + c.options + "\r\n");
        const auto note = LoadSaveOptionsAt(path_, true, nullptr);
        EXPECT_EQ(c.field(), c.expected) << c.options.toStdString();
        EXPECT_EQ(note.has_value(), c.told) << c.options.toStdString();
        if (note) {
            EXPECT_TRUE(note->contains(QStringLiteral("the default, 200"))) << note->toStdString();
        }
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
    "EndIP=0.0.0.0\r\nAutoRefresh=0\r\nAutoTime=1\r\nKeep History=1\r\nMark Changes=1\r\n"
    "Extended Host Info=1\r\nHistory Scans=200\r\nSweep In Flight=64\r\n"
    "Mark Unknown Devices=1\r\nChange Command=\r\nChange Notify URL=\r\n"
    "Change MQTT URL=\r\nChange MQTT Password File=\r\n"
    "Change Alert Kinds=new,gone,changed,moved,back\r\nChange Unknown Only=0\r\n"
    "Identify Device Kinds=1\r\n"
    "History Database=\r\nSite=\r\n"
    "[Window]\r\n";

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

// Every field saved and loaded back from its own key. The boolean patterns give
// each flag its own three-bit code, so a key written from another flag's field
// reads back wrong in at least one pattern; numbers and texts differ everywhere.
TEST_F(SettingsStoreTest, EveryFieldRoundTripsFromItsOwnKey) {
    struct Pattern {
        bool grid, scanPort, deadHost, onlyIp, autoRefresh;
        int offset;
    };
    const Pattern patterns[] = {
        {true, true, false, true, true, 0},    // every field away from its default
        {true, false, true, false, true, 1},   // code bit 0
        {false, true, true, false, false, 2},  // code bit 1
        {false, false, false, true, true, 3},  // code bit 2
    };
    for (const Pattern& p : patterns) {
        QFile::remove(path_);
        OptionsSetting = TOptionsSetting{};
        TOptionsSetting& o = OptionsSetting;
        o.ShowGridLines = p.grid;
        o.ScanPort = p.scanPort;
        o.Port = QStringLiteral("7%1-9%1").arg(p.offset);
        o.ShowDeadHost = p.deadHost;
        o.OnlyScanIP = p.onlyIp;
        o.AutoRefresh = p.autoRefresh;
        o.AutoTime = 11 + p.offset;
        o.FirstIP = QStringLiteral("10.0.%1.1").arg(p.offset);
        o.EndIP = QStringLiteral("10.9.%1.9").arg(p.offset);
        o.ScanThread = 300 + p.offset;
        o.IPTimeout = 4000 + p.offset;
        o.PortTimeout = 700 + p.offset;
        o.HistoryScans = 50 + p.offset;
        o.ChangeCommand = QStringLiteral("sh -c 'cat > /tmp/%1'").arg(p.offset);
        o.ChangeNotifyUrl = QStringLiteral("https://hooks.example/%1").arg(p.offset);
        o.ChangeMqttUrl = QStringLiteral("mqtt://me@127.0.0.1/lan%1").arg(p.offset);
        o.ChangeMqttPasswordFile = QStringLiteral("/run/user/0/mqtt%1").arg(p.offset);
        LoadSaveOptionsAt(path_, false, nullptr);

        OptionsSetting = TOptionsSetting{};
        LoadSaveOptionsAt(path_, true, nullptr);
        SCOPED_TRACE(p.offset);
        EXPECT_EQ(o.ShowGridLines, p.grid);
        EXPECT_EQ(o.ScanPort, p.scanPort);
        EXPECT_EQ(o.Port, QStringLiteral("7%1-9%1").arg(p.offset));
        EXPECT_EQ(o.ShowDeadHost, p.deadHost);
        EXPECT_EQ(o.OnlyScanIP, p.onlyIp);
        EXPECT_EQ(o.AutoRefresh, p.autoRefresh);
        EXPECT_EQ(o.AutoTime, 11 + p.offset);
        EXPECT_EQ(o.FirstIP, QStringLiteral("10.0.%1.1").arg(p.offset));
        EXPECT_EQ(o.EndIP, QStringLiteral("10.9.%1.9").arg(p.offset));
        EXPECT_EQ(o.ScanThread, 300 + p.offset);
        EXPECT_EQ(o.IPTimeout, 4000 + p.offset);
        EXPECT_EQ(o.PortTimeout, 700 + p.offset);
        EXPECT_EQ(o.HistoryScans, 50 + p.offset);
        EXPECT_EQ(o.ChangeCommand, QStringLiteral("sh -c 'cat > /tmp/%1'").arg(p.offset));
        EXPECT_EQ(o.ChangeNotifyUrl, QStringLiteral("https://hooks.example/%1").arg(p.offset));
        EXPECT_EQ(o.ChangeMqttUrl, QStringLiteral("mqtt://me@127.0.0.1/lan%1").arg(p.offset));
        EXPECT_EQ(o.ChangeMqttPasswordFile, QStringLiteral("/run/user/0/mqtt%1").arg(p.offset));
    }
}

// The bound counts the bytes read: a device reports size 0 and never ends.
TEST_F(SettingsStoreTest, OversizedFileIsNotReadAndNeverSavedOver) {
    const QByteArray head = "[Options]\r\nScan Thread=7\r\n;";
    const QByteArray atLimit = head + QByteArray(kSettingsSizeLimit - head.size(), 'x');
    Put(atLimit);
    EXPECT_EQ(LoadSaveOptionsAt(path_, true, nullptr), std::nullopt);
    EXPECT_EQ(OptionsSetting.ScanThread, 7);

    const QString over = Put(atLimit + "x");
    for (const QString& path : {over, QStringLiteral("/dev/zero")}) {
        OptionsSetting = TOptionsSetting{};
        const auto message = LoadSaveOptionsAt(path, true, nullptr);
        ASSERT_TRUE(message.has_value()) << path.toStdString();
        EXPECT_TRUE(message->contains(path) && message->contains("1 MiB") &&
                    message->contains("default"))
            << message->toStdString();
        EXPECT_EQ(OptionsSetting.ScanThread, kDefaultScanThread);
        EXPECT_EQ(OptionsSetting.Port, kDefaultPortList);
        EXPECT_THROW(LoadSaveOptionsAt(path, false, nullptr), IniWriteError);
    }
    EXPECT_EQ(Contents(), atLimit + "x");
}

TEST_F(SettingsStoreTest, ForeignBytesSurviveASaveWhateverTheirEncoding) {
    const QByteArray latin1 =
        "; caf\xe9 \xff\xfe\r\n[Options]\r\nScan Thread=3\r\nNote=\xe4\xb8\r\n";
    Put(latin1);
    LoadSaveOptionsAt(path_, true, nullptr);
    OptionsSetting.ScanThread = 9;
    LoadSaveOptionsAt(path_, false, nullptr);
    EXPECT_TRUE(Contents().startsWith(
        "; caf\xe9 \xff\xfe\r\n[Options]\r\nScan Thread=9\r\nNote=\xe4\xb8\r\n"))
        << Contents().toStdString();
}

class SettingsFileSafety : public SettingsStoreTest {
protected:
    // The user's configuration folder lives in a scratch folder for the test.
    void SetUp() override {
        SettingsStoreTest::SetUp();
        saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", saved_); }

    static constexpr uid_t kOtherUser = 65534;
    QTemporaryDir config_;
    QByteArray saved_;
    QString ConfigFolder() const {
        return platform::ConfigFolder(platform::InputsForThisProcess());
    }
};

// Saves never follow a link nor replace a file that is not the user's own
// regular file; the link a dotfile manager makes in the user's configuration
// folder is written through to its target.
TEST_F(SettingsFileSafety, SaveWritesOnlyTheUsersOwnRegularFile) {
    const QByteArray original = "[Options]\r\nScan Thread=3\r\n";
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("real.ini");
    const auto putTarget = [&](uid_t owner) {
        QFile file(target);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(original);
        file.close();
        EXPECT_EQ(chown(QFile::encodeName(target).constData(), owner, owner), 0);
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    OptionsSetting.ScanThread = 64;

    // A link beside the settings, outside the configuration folder.
    putTarget(getuid());
    ASSERT_TRUE(QFile::link(target, path_));
    EXPECT_THROW(LoadSaveOptionsAt(path_, false, nullptr), IniWriteError);
    EXPECT_EQ(read(target), original);
    EXPECT_TRUE(QFileInfo(path_).isSymLink());
    QFile::remove(path_);

    // Another user's file, and a file that is not regular.
    putTarget(kOtherUser);
    EXPECT_THROW(LoadSaveOptionsAt(target, false, nullptr), IniWriteError);
    EXPECT_EQ(read(target), original);
    EXPECT_EQ(QFileInfo(target).ownerId(), kOtherUser);
    ASSERT_EQ(mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
    EXPECT_THROW(LoadSaveOptionsAt(path_, false, nullptr), IniWriteError);
    QFile::remove(path_);

    // A link in the user's configuration folder: followed to an own regular
    // file only.
    const QString folder = ConfigFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = QDir(folder).filePath("options.ini");
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_THROW(LoadSaveOptionsAt(link, false, nullptr), IniWriteError);
    EXPECT_EQ(read(target), original);
    putTarget(getuid());
    LoadSaveOptionsAt(link, false, nullptr);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(platform::ProfileFile(target).ReadInteger("Options", "Scan Thread", 0), 64);
}

TEST_F(SettingsFileSafety, LeftoversOfAnInterruptedSaveGoAtTheNextSave) {
    const QString leftover = path_ + ".aB3dE9";
    const QString othersLeftover = path_ + ".Zq81Xw";
    const QStringList kept = {path_ + ".backup1", path_ + ".bak", dir_.filePath("x.ini.aB3dE9")};
    for (const QString& name : QStringList{leftover, othersLeftover} + kept) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Options]\r\nScan");
    }
    ASSERT_EQ(chown(QFile::encodeName(othersLeftover).constData(), kOtherUser, kOtherUser), 0);
    LoadSaveOptionsAt(path_, false, nullptr);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(othersLeftover));
    for (const QString& name : kept) {
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    }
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
