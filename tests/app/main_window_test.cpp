#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <climits>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ResultView.h"
#include "helpers/MainWindowFixture.h"
#include "icmp/IcmpProvider.h"
#include "icmp/SocketIcmp.h"
#include "platform/Profile.h"
#include "platform/SingleInstance.h"
#include "settings/Global.h"
#include "settings/ui/About.h"
#include "settings/ui/AddIP.h"
#include "settings/ui/Options.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "support/UrlCatcher.h"
#include "widgets/RIPEdit.h"

namespace vantor::app {
namespace {

using settings::OptionsSetting;
using test::ModalDriver;
using test::UrlCatcher;
using window_test::MainWindow;
using namespace window_test;  // the fixture's helpers: Child, Action, Timer, ...

// ---------------------------------------------------------------------------
// What the window shows.

QStringList MenuLines(const QMenu* menu) {
    QStringList lines;
    for (const QAction* action : menu->actions()) {
        lines << (action->isSeparator()
                      ? QStringLiteral("-")
                      : action->text() + u'|' +
                            action->shortcut().toString(QKeySequence::PortableText));
    }
    return lines;
}

TEST_F(MainWindow, MenusShortcutsAndSeparators) {
    const auto window = Open();
    QStringList titles;
    for (QAction* menu : window->menuBar()->actions()) {
        titles << menu->text();
    }
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Help"}));
    const std::vector<QStringList> expected = {
        {"&Begin Scan|Ctrl+Alt+S", "-", "&Load Custom List|", "Save &Custom List|", "-",
         "&Export|Ctrl+E", "-", "E&xit|"},
        {"&Remove Selected Item|Del", "R&emove All Items|", "-", "&Add New IP|", "-",
         "&Copy Start IP|", "&Fill IP By Local Host|", "-", "&Options|Ctrl+O"},
        {"Show &Grid Lines|", "-", "&Open the IP...|", "-", "&Auto Size Columns|Ctrl+Shift+A", "-",
         "Show &Changes Only|", "Scan &History…|Ctrl+H", "Mark All Shown as &Known|"},
        {"&Contents|F1", "-", "&Homepage|", "-", "A&bout|", "-", "&Exit|"},
    };
    const QList<QAction*> menus = window->menuBar()->actions();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(MenuLines(menus[static_cast<int>(i)]->menu()), expected[i]) << i;
    }
    EXPECT_TRUE(Action(*window, "miShowGridLines")->isCheckable());
    EXPECT_EQ(Action(*window, "miCopyStartIP")->toolTip(), "Copy Start IP to End IP");
}

TEST_F(MainWindow, ControlsToolBarAndStatusBar) {
    const auto window = Open();
    EXPECT_EQ(window->windowTitle(), "Vantor IP Scanner");

    QStringList hints;
    for (QAction* action : Child<QToolBar>(*window, "ToolBar1")->actions()) {
        hints << action->toolTip();
    }
    EXPECT_EQ(hints, QStringList({"Start Scanning", "Open custom ip list", "Remve the select item",
                                  "Remove all items", "Copy Start IP to End IP", "Open the IP",
                                  "Options (Ctrl + O)", "Exit the program", "Homepage", "About"}));

    auto* start = Child<QPushButton>(*window, "bStartScan");
    auto* stop = Child<QPushButton>(*window, "bStopScan");
    EXPECT_EQ(start->text(), "Begin Scan");
    EXPECT_EQ(stop->text(), "Stop Scanning");
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(stop->isVisible());
    EXPECT_EQ(Child<QCheckBox>(*window, "cbCustomIPList")->text(), "Customize IP List");
    EXPECT_EQ(Child<QPushButton>(*window, "bAddNewIP")->text(), "&Add New IP");
    EXPECT_FALSE(Timer(*window)->isActive());

    auto* progress = Child<QProgressBar>(*window, "ProgressBar1");
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 10000);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_GE(Child<QLabel>(*window, "StatusPanel0")->width(), 200);
    EXPECT_GE(Child<QLabel>(*window, "StatusPanel1")->width(), 50);
}

TEST_F(MainWindow, ArrangementAtEveryWidth) {
    const auto window = Open();
    auto* toolBar = Child<QToolBar>(*window, "ToolBar1");
    auto* list = Child<ResultView>(*window, "lvMain");
    auto* check = Child<QCheckBox>(*window, "cbCustomIPList");
    auto* bar = window->statusBar();
    auto* progress = Child<QProgressBar>(*window, "ProgressBar1");
    auto* panel0 = Child<QLabel>(*window, "StatusPanel0");
    window->ShowProgress();

    for (const int width : {300, 648, 1200}) {
        window->resize(width, 436);
        // The arrangement follows the resize event: wait for it, not for a time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return list->width() == window->width(); }, 5000))
            << width;
        QCoreApplication::processEvents();
        // Tool bar across the top, under the menu, whatever the width.
        EXPECT_TRUE(toolBar->isVisible()) << width;
        EXPECT_EQ(toolBar->x(), 0) << width;
        EXPECT_EQ(toolBar->width(), window->width()) << width;
        EXPECT_EQ(toolBar->y(), window->menuBar()->geometry().bottom() + 1) << width;
        EXPECT_EQ(toolBar->height(), 32) << width;
        // List from edge to edge, 10 below the check box, down to the status bar.
        const QRect listBox(list->mapTo(window.get(), QPoint(0, 0)), list->size());
        const QRect checkBox(check->mapTo(window.get(), QPoint(0, 0)), check->size());
        EXPECT_EQ(listBox.left(), 0) << width;
        EXPECT_EQ(listBox.width(), window->width()) << width;
        EXPECT_GE(listBox.top(), checkBox.bottom() + 10) << width;
        EXPECT_EQ(listBox.bottom() + 1, bar->y()) << width;
        EXPECT_EQ(bar->geometry().bottom(), window->height() - 1) << width;
        // Progress bar over the status bar, right of panel 0.
        EXPECT_EQ(progress->x(), panel0->geometry().right() + 1) << width;
        EXPECT_EQ(progress->geometry().right(), bar->width() - 1) << width;
        EXPECT_EQ(progress->y(), 2) << width;
        EXPECT_EQ(progress->height(), bar->height() - 2) << width;
    }
}

TEST_F(MainWindow, ScanFinishedShowsTheIdleDisplay) {
    const auto window = Open();
    window->ShowScanRunning(true);
    window->ShowProgress();
    window->AdvanceProgress(4000);
    window->AdvanceProgress(7000);
    auto* progress = Child<QProgressBar>(*window, "ProgressBar1");
    EXPECT_EQ(progress->value(), 10000);
    EXPECT_TRUE(window->IsProgressVisible());
    Action(*window, "miStartScan")->setText("Stop Scanning");

    window->ScanFinished();
    EXPECT_EQ(Child<QLabel>(*window, "StatusPanel0")->text(), "Scan Finish!");
    EXPECT_EQ(progress->value(), 0);
    EXPECT_FALSE(window->IsProgressVisible());
    EXPECT_TRUE(Child<QPushButton>(*window, "bStartScan")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(*window, "bStopScan")->isVisible());
    EXPECT_EQ(Action(*window, "miStartScan")->text(), "Begin Scan");
}

// The longest status, a port-scan status, stands whole left of the progress
// bar, in the desktop's font at its usual sizes.
TEST_F(MainWindow, PortScanStatusIsWholeBesideTheProgressBar) {
    const QFont desktop = QApplication::font();
    const QString longest =
        PortScanStatusText(QStringLiteral("255.255.255.255"), QStringLiteral("65535"));
    for (const int pointSize : {9, 11, 13}) {
        QFont font = desktop;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        const auto window = Open();
        auto* panel = Child<QLabel>(*window, "StatusPanel0");
        auto* progress = Child<QProgressBar>(*window, "ProgressBar1");
        window->ShowProgress();
        window->SetStatusText(longest);
        QCoreApplication::processEvents();
        const int textRight =
            panel->contentsRect().left() + panel->fontMetrics().horizontalAdvance(longest);
        EXPECT_LE(textRight, panel->contentsRect().right() + 1) << pointSize;
        EXPECT_LT(panel->mapTo(window->statusBar(), QPoint(textRight, 0)).x(), progress->x())
            << pointSize;
    }
    QApplication::setFont(desktop);
}

// The texts the system shows in Chinese ("[不知]", the full-width colon of the
// port status) have glyphs in the fonts this machine has, not empty boxes.
TEST_F(MainWindow, ChineseTextsHaveGlyphs) {
    QTextLayout layout(QStringLiteral("[不知]") + QChar(0xFF1A), QApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (const quint32 glyph : run.glyphIndexes()) {
            EXPECT_NE(glyph, 0u) << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    EXPECT_EQ(glyphs, 5);
}

// At the window's default size every column fits beside the vertical scroll
// bar that a scan's rows bring: the six classic ones, and the Vendor column
// too while hosts are identified beyond NetBIOS; in the desktop's font, a
// 12-point one too, with every caption and a typical MAC address and vendor
// whole (the window is wider where they need it).
TEST_F(MainWindow, NoHorizontalScrollBarAtTheDefaultSizeAfterAScan) {
    const QFont desktopFont = QApplication::font();
    for (const int pointSize : {9, 12}) {
        QFont font = desktopFont;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        for (const char* option : {"0", "1"}) {
            WriteSettings(QStringLiteral("[Options]\r\nFirstIP=127.0.0.1\r\nEndIP=127.0.0.60\r\n"
                                         "Only Scan IP=1\r\nScan Port=0\r\nShow Dead Host=1\r\n"
                                         "Scan Thread=20\r\nIP Timeout=1000\r\n"
                                         "Extended Host Info=%1\r\n")
                              .arg(QLatin1String(option))
                              .toUtf8());
            const auto window = Open();
            EXPECT_GE(window->width(), 648) << option;
            EXPECT_EQ(window->height(), 436) << option;
            auto* list = Child<ResultView>(*window, "lvMain");
            const QFontMetrics metrics(list->font());
            for (int column = 0; column < engine::kColumnCount; ++column) {
                if (list->isColumnHidden(column)) {
                    continue;
                }
                EXPECT_GE(list->columnWidth(column),
                          metrics.horizontalAdvance(ResultModel::ColumnCaption(column)) + 16)
                    << column << " at " << pointSize << " pt";
            }
            for (const auto& [column, text] : {std::pair{engine::kColumnMac, "00-0C-29-12-34-56"},
                                               {engine::kColumnUser, "ADMINISTRATOR"},
                                               {engine::kColumnVendor, "Locally administered"}}) {
                if (list->isColumnHidden(column)) {
                    continue;
                }
                EXPECT_GT(list->columnWidth(column),
                          metrics.horizontalAdvance(QString::fromLatin1(text)))
                    << text << " at " << pointSize << " pt";
            }
            Child<QPushButton>(*window, "bStartScan")->click();
            WaitUntilIdle(*window);
            ASSERT_EQ(window->Results().RowCount(), 60);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return list->verticalScrollBar()->isVisible(); }, 2000));
            QCoreApplication::processEvents();
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible())
                << option << " at " << pointSize << " pt";
        }
    }
    QApplication::setFont(desktopFont);
}

// The MAC and Vendor columns are fitted to what each scan found.
TEST_F(MainWindow, MacAndVendorColumnsAreFittedAfterEveryScan) {
    WriteSettings(
        "[Options]\r\nFirstIP=127.0.0.1\r\nEndIP=127.0.0.1\r\nOnly Scan IP=1\r\n"
        "Scan Port=0\r\nExtended Host Info=1\r\n");
    const auto window = Open();
    auto* list = Child<ResultView>(*window, "lvMain");
    const QString longVendor = QStringLiteral("Hewlett Packard Enterprise Company, Limited");
    const QString longMac = QStringLiteral("00-0C-29-12-34-56 (locally administered)");
    ResultModel& rows = window->Results();
    QObject::connect(&window->Controller(), &ScanController::sweepEnded, &rows, [&] {
        rows.SetCell(0, engine::kColumnVendor, longVendor);
        rows.SetCell(0, engine::kColumnMac, longMac);
    });
    for (int scan = 0; scan < 2; ++scan) {
        list->setColumnWidth(engine::kColumnVendor, 40);
        list->setColumnWidth(engine::kColumnMac, 40);
        Child<QPushButton>(*window, "bStartScan")->click();
        WaitUntilIdle(*window);
        const QFontMetrics metrics(list->font());
        EXPECT_GT(list->columnWidth(engine::kColumnVendor), metrics.horizontalAdvance(longVendor))
            << scan;
        EXPECT_GT(list->columnWidth(engine::kColumnMac), metrics.horizontalAdvance(longMac))
            << scan;
    }
}

// The Vendor column shows only while hosts are identified beyond NetBIOS.
TEST_F(MainWindow, VendorColumnFollowsTheOption) {
    for (const auto& [settings, hidden] :
         {std::pair{"[Options]\r\n", false}, {"[Options]\r\nExtended Host Info=0\r\n", true}}) {
        WriteSettings(settings);
        const auto window = Open();
        EXPECT_EQ(Child<ResultView>(*window, "lvMain")->isColumnHidden(engine::kColumnVendor),
                  hidden)
            << settings;
    }
}

// Sets net.ipv4.ping_group_range of the test's own network namespace for a
// while: "1 0" refuses ICMP echo sockets to everyone.
class PingGroupRange {
public:
    explicit PingGroupRange(const char* range) { Write(range); }
    ~PingGroupRange() { Write("0 2147483647"); }
    PingGroupRange(const PingGroupRange&) = delete;
    PingGroupRange& operator=(const PingGroupRange&) = delete;

private:
    static void Write(const char* range) {
        std::ofstream("/proc/sys/net/ipv4/ping_group_range") << range;
    }
};

TEST_F(MainWindow, RefusedIcmpIsShownWithTheAdviceTheCommandLineGives) {
    WriteSettings("[Options]\r\nFirstIP=127.0.0.1\r\nEndIP=127.0.0.2\r\nOnly Scan IP=1\r\n");
    const PingGroupRange refused("1 0");
    const icmp::ScopedIcmpLoader datagramOnly(
        icmp::MakeSocketIcmpLoader(icmp::SocketKind::Datagram));
    const auto window = Open();
    ModalDriver driver;
    driver.ThenAnswer(QMessageBox::Ok);
    Child<QPushButton>(*window, "bStartScan")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
    ASSERT_EQ(driver.messages.size(), 1);
    EXPECT_EQ(driver.messages[0],
              QStringLiteral("Unable to get ping handle\n\n") + icmp::IcmpPermissionAdvice());
    EXPECT_TRUE(driver.messages[0].contains("sysctl -w net.ipv4.ping_group_range"));
    EXPECT_EQ(driver.captions, QStringList{"Vantor IP Scanner"});
    WaitUntilIdle(*window);
}

// ---------------------------------------------------------------------------
// Show, activation, close.

TEST_F(MainWindow, FirstActivationFillsTheRange) {
    const struct {
        const char* firstIp;
        const char* endIp;
        const char* local;
        const char* start;
        const char* end;
    } cases[] = {
        {"0.0.0.0", "0.0.0.0", "192.168.5.77", "192.168.5.1", "192.168.5.255"},
        {"0.0.0.0", "127.0.0.9", "192.168.5.77", "0.0.0.0", "127.0.0.9"},
        {"127.0.0.5", "0.0.0.0", "192.168.5.77", "127.0.0.5", "0.0.0.0"},
        {"127.0.0.1", "127.0.0.254", "192.168.5.77", "127.0.0.1", "127.0.0.254"},
        {"0.0.0.0", "0.0.0.0", "", "0.0.0.1", "0.0.0.255"},
    };
    for (const auto& c : cases) {
        WriteSettings(QByteArray("[Options]\r\nFirstIP=") + c.firstIp + "\r\nEndIP=" + c.endIp +
                      "\r\n");
        const auto window = Open(QString::fromLatin1(c.local));
        EXPECT_EQ(window->FLocalIP(), QString::fromLatin1(c.local));
        EXPECT_EQ(window->StartIPText(), QString::fromLatin1(c.start)) << c.firstIp << c.local;
        EXPECT_EQ(window->EndIPText(), QString::fromLatin1(c.end)) << c.endIp << c.local;
        // Typing starts at the first octet of the start, ready to be typed over.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->objectName(), "inRIP1") << c.firstIp << c.local;
        EXPECT_EQ(focused->parentWidget(), StartEdit(*window)) << c.firstIp << c.local;
        EXPECT_TRUE(qobject_cast<QLineEdit*>(focused)->hasSelectedText());
    }
}

// The window does not wait for a slow resolver: the range follows the local
// address when it arrives, unless the user has typed one meanwhile.
TEST_F(MainWindow, SlowLocalLookupFillsTheRangeUnlessTypedMeanwhile) {
    for (const bool typed : {false, true}) {
        auto answer = std::make_shared<QSemaphore>();
        TfrmMain window([answer] {
            answer->acquire();
            return kLocalAddress;
        });
        QSignalSpy known(&window, &TfrmMain::localIPKnown);
        window.show();
        Activate(&window);
        EXPECT_EQ(window.StartIPText(), "0.0.0.1");
        EXPECT_EQ(window.EndIPText(), "0.0.0.255");
        if (typed) {
            StartEdit(window)->setIPString("127.0.0.8");
        }
        answer->release();
        ASSERT_TRUE(known.wait(5000));
        EXPECT_EQ(window.StartIPText(), typed ? "127.0.0.8" : "192.168.5.1") << typed;
        EXPECT_EQ(window.EndIPText(), typed ? "0.0.0.255" : "192.168.5.255") << typed;
    }
}

TEST_F(MainWindow, LaterActivationsKeepATypedRangeButFollowTheTimerSettings) {
    WriteSettings(
        "[Options]\r\nFirstIP=127.0.0.1\r\nEndIP=127.0.0.20\r\nAutoRefresh=1\r\n"
        "AutoTime=2\r\n");
    const auto window = Open();
    QTimer* timer = Timer(*window);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 120000);

    StartEdit(*window)->setIPString("127.0.0.100");
    const struct {
        bool autoRefresh;
        int autoTime;
        bool active;
        int interval;
    } cases[] = {
        {true, 3, true, 180000},
        {false, 3, false, 180000},
        {true, 0, true, 60000},         // below a minute would rescan back to back
        {true, 100000, true, INT_MAX},  // beyond what the timer can count
    };
    for (const auto& c : cases) {
        ReturnFromDialog(*window, [&] {
            OptionsSetting.AutoRefresh = c.autoRefresh;
            OptionsSetting.AutoTime = c.autoTime;
        });
        EXPECT_EQ(timer->isActive(), c.active) << c.autoTime;
        EXPECT_EQ(timer->interval(), c.interval) << c.autoTime;
        EXPECT_EQ(window->StartIPText(), "127.0.0.100");
        EXPECT_EQ(window->EndIPText(), "127.0.0.20");
    }
}

TEST_F(MainWindow, ActivationDoesNotRestartARunningTimer) {
    WriteSettings("[Options]\r\nAutoRefresh=1\r\nAutoTime=1\r\n");
    const auto window = Open();
    QTimer* timer = Timer(*window);
    ASSERT_TRUE(timer->isActive());
    QTest::qWait(300);
    const int before = timer->remainingTime();
    ReturnFromDialog(*window);
    EXPECT_LE(timer->remainingTime(), before);
}

TEST_F(MainWindow, OpensCentredAtTheStoredSizeOrMaximized) {
    WriteSettings("[Window]\r\nState=1\r\nLeft=10\r\nTop=10\r\nWidth=500\r\nHeight=300\r\n");
    {
        const auto window = Open();
        const QRect screen = window->screen()->geometry();
        EXPECT_EQ(window->size(), QSize(500, 300));
        EXPECT_EQ(window->frameGeometry().left(),
                  (screen.width() - window->frameGeometry().width()) / 2);
        EXPECT_EQ(window->frameGeometry().top(),
                  (screen.height() - window->frameGeometry().height()) / 2);
        EXPECT_FALSE(window->isMaximized());
    }
    WriteSettings("[Window]\r\nState=3\r\nWidth=500\r\nHeight=300\r\n");
    const auto maximized = Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return maximized->isMaximized(); }, 2000));
}

TEST_F(MainWindow, CopyStartAndFillByLocalHost) {
    WriteSettings("[Options]\r\nFirstIP=127.0.0.3\r\nEndIP=127.0.0.9\r\n");
    const auto window = Open();
    Action(*window, "miCopyStartIP")->trigger();
    EXPECT_EQ(window->EndIPText(), "127.0.0.3");
    Action(*window, "miFillIP")->trigger();
    EXPECT_EQ(window->StartIPText(), kLocalAddress);
    EXPECT_EQ(window->EndIPText(), kLocalAddress);

    const auto noAddress = Open(QString());
    Action(*noAddress, "miFillIP")->trigger();
    EXPECT_EQ(noAddress->StartIPText(), "0.0.0.0");
    EXPECT_EQ(noAddress->EndIPText(), "0.0.0.0");
}

TEST_F(MainWindow, CloseWritesTheRangeAndTheSettings) {
    WriteSettings("[Options]\r\nFirstIP=127.0.0.1\r\nEndIP=127.0.0.2\r\nScan Thread=7\r\n");
    auto window = Open();
    StartEdit(*window)->setIPString("127.0.0.10");
    EndEdit(*window)->setIPString("127.0.0.30");
    Action(*window, "miShowGridLines")->trigger();
    window->resize(600, 400);
    EXPECT_TRUE(window->close());

    const platform::ProfileFile file(settingsPath_);
    EXPECT_EQ(file.ReadString("Options", "FirstIP", {}), "127.0.0.10");
    EXPECT_EQ(file.ReadString("Options", "EndIP", {}), "127.0.0.30");
    EXPECT_EQ(file.ReadString("Options", "ShowGridLines", {}), "1");
    EXPECT_EQ(file.ReadString("Options", "Scan Thread", {}), "7");
    EXPECT_EQ(file.ReadInteger("Window", "State", 0), settings::kShowStateNormal);
    EXPECT_EQ(file.ReadInteger("Window", "Width", 0), 600);
    EXPECT_EQ(file.ReadInteger("Window", "Height", 0), 400);
}

TEST_F(MainWindow, CloseCompletesWhenTheSettingsCannotBeWritten) {
    settings::OverrideSettingsFilePath(dir_.filePath("no-such-folder/options.ini"));
    auto window = Open();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

// A settings file refused for its size: the window says so, runs on the
// defaults, and closing leaves the file as it was.
TEST_F(MainWindow, OversizedSettingsAreToldAndNeverSavedOver) {
    const QByteArray big = "[Options]\r\nScan Thread=7\r\n;" + QByteArray(1024 * 1024, 'x');
    WriteSettings(big);
    ModalDriver driver;
    driver.ThenAnswer(QMessageBox::Ok);
    auto window = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
    ASSERT_EQ(driver.messages.size(), 1);
    EXPECT_TRUE(driver.messages.first().contains("holds more than 1 MiB"))
        << driver.messages.first().toStdString();
    EXPECT_EQ(OptionsSetting.ScanThread, settings::kDefaultScanThread);
    EXPECT_TRUE(window->close());
    QFile file(settingsPath_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == big);
}

// A count of scans to keep out of range: the window says so and keeps the
// default, so the next save deletes nothing the user meant to keep.
TEST_F(MainWindow, OutOfRangeHistoryScansAreToldAndGiveTheDefault) {
    WriteSettings("[Options]\r\nHistory Scans=0\r\n");
    ModalDriver driver;
    driver.ThenAnswer(QMessageBox::Ok);
    auto window = Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
    ASSERT_EQ(driver.messages.size(), 1);
    EXPECT_TRUE(driver.messages.first().contains("History Scans=0"))
        << driver.messages.first().toStdString();
    EXPECT_EQ(OptionsSetting.HistoryScans, settings::kDefaultHistoryScans);
}

// Commands that open something else.

// F1 asks the desktop's help viewer for the manual page.
TEST_F(MainWindow, F1OpensTheManualPage) {
    const auto window = Open();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("man", &catcher, "Open");
    QTest::keyClick(window.get(), Qt::Key_F1);
    QDesktopServices::unsetUrlHandler("man");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl("man:vantor-ipscan(1)"));
}

// Ctrl+F goes to the filter field; the list shows the rows holding its text
// in any column, any case, and the status bar says how many.
TEST_F(MainWindow, FilterFieldShowsTheRowsHoldingItsText) {
    const auto window = Open();
    ResultModel& rows = window->Results();
    for (const auto& [address, name] :
         {std::pair{"10.0.0.1", "alpha"}, {"10.0.0.2", "BETA"}, {"10.0.0.3", "gamma"}}) {
        rows.SetCell(rows.AddResultRow(address, engine::kMarkReplied), engine::kColumnHostName,
                     name);
    }
    rows.FlushPendingRows();
    auto* list = Child<ResultView>(*window, "lvMain");
    auto* filter = Child<QLineEdit>(*window, "leFilter");
    auto* shown = Child<QLabel>(*window, "ShownRowsPanel");
    list->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(filter->hasFocus());
    const struct {
        const char* text;
        std::vector<bool> hidden;
        const char* said;
    } cases[] = {
        {"beta", {true, false, true}, "1 of 3 rows"},
        {"10.0.0.3", {true, true, false}, "1 of 3 rows"},
        {"A", {false, false, false}, "3 of 3 rows"},
        {"nowhere", {true, true, true}, "0 of 3 rows"},
        {"", {false, false, false}, ""},
    };
    for (const auto& c : cases) {
        filter->selectAll();
        QTest::keyClicks(filter, QString::fromLatin1(c.text));
        if (QString::fromLatin1(c.text).isEmpty()) {
            QTest::keyClick(filter, Qt::Key_Backspace);
        }
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(list->isRowHidden(row), c.hidden[static_cast<size_t>(row)])
                << c.text << " row " << row;
        }
        EXPECT_EQ(shown->text(), QString::fromLatin1(c.said)) << c.text;
    }
}

// Tab leaves the result list for the next control instead of walking its cells.
TEST_F(MainWindow, TabLeavesTheResultList) {
    const auto window = Open();
    window->Results().AddResultRow("10.0.0.1", engine::kMarkReplied);
    window->Results().FlushPendingRows();
    auto* list = Child<ResultView>(*window, "lvMain");
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(0, 1));
    ASSERT_TRUE(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_FALSE(list->hasFocus());
}

TEST_F(MainWindow, HomepageOpensTheMakersPage) {
    const auto window = Open();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    Action(*window, "aHelp")->trigger();
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(settings::kMakerHomePage));
}

TEST_F(MainWindow, AboutAndOptionsAreModalDialogs) {
    const auto window = Open();
    ModalDriver driver;
    QString aboutTitle;
    driver.Then([&](QWidget* modal) {
        aboutTitle = modal->windowTitle();
        qobject_cast<QDialog*>(modal)->accept();
    });
    Action(*window, "miAbout")->trigger();
    EXPECT_EQ(aboutTitle, "About Kelvane IP Scanner");

    // OK in the options dialog sets the timer from the chosen settings.
    driver.Then([](QWidget* modal) {
        ASSERT_NE(qobject_cast<settings::TfrmOptions*>(modal), nullptr);
        modal->findChild<QCheckBox*>("cbAutoRefresh")->setChecked(true);
        modal->findChild<QSpinBox*>("seAutoTime")->setValue(5);
        modal->findChild<QPushButton*>("bOK")->click();
    });
    Action(*window, "miOptions")->trigger();
    ASSERT_TRUE(driver.Done());
    EXPECT_TRUE(Timer(*window)->isActive());
    EXPECT_EQ(Timer(*window)->interval(), 300000);
    EXPECT_EQ(platform::ProfileFile(settingsPath_).ReadInteger("Options", "AutoTime", 0), 5);
}

// ---------------------------------------------------------------------------
// Single instance.

QString ProgramPath() {
    const QByteArray binaryDir = qgetenv("VANTOR_BINARY_DIR");
    return binaryDir.isEmpty() ? QCoreApplication::applicationDirPath() + "/../src/vantor-ipscan"
                               : QString::fromLocal8Bit(binaryDir) + "/src/vantor-ipscan";
}

// A later start of the real program finds the running window, brings it
// back from the task bar and ends.
TEST_F(MainWindow, SecondStartRaisesTheRunningWindow) {
    ASSERT_TRUE(QFile::exists(ProgramPath())) << ProgramPath().toStdString();
    QTemporaryDir runtimeDir;
    ASSERT_TRUE(runtimeDir.isValid());
    platform::SingleInstance instance(platform::InstancePathsIn(runtimeDir.path()));
    ASSERT_EQ(instance.ClaimOrNotify(), platform::SingleInstance::Role::First);
    const auto window = Open();
    QObject::connect(&instance, &platform::SingleInstance::showRequested, window.get(),
                     &TfrmMain::WMShowInstance);
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, 2000));

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    second.start(ProgramPath(), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The second start waits for the answer while this process runs its loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !window->isMinimized() && window->isVisible(); }, 5000));
}

}  // namespace
}  // namespace vantor::app
