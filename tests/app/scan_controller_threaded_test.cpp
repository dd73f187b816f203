// Whole scans through the scan controller, with real echoes on loopback and
// to lab hosts, under a plain event loop and no window.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "engine/TcpScan.h"
#include "helpers/RecordingControls.h"
#include "icmp/IcmpProvider.h"
#include "settings/Global.h"
#include "support/Lab.h"
#include "support/ProcessThreads.h"
#include "support/QtPrinters.h"
#include "support/SynDroppingBlock.h"

using vantor::app::ResultModel;
using vantor::app::ScanController;
using vantor::settings::OptionsSetting;
using vantor::test::RecordingControls;

namespace {

class ScanControllerTest : public testing::Test {
protected:
    void SetUp() override {
        OptionsSetting.ShowDeadHost = true;
        OptionsSetting.OnlyScanIP = true;
        OptionsSetting.ScanPort = false;
        OptionsSetting.ScanThread = 8;
        OptionsSetting.IPTimeout = 300;
        OptionsSetting.PortTimeout = 100;
        OptionsSetting.Port = QStringLiteral("21, 22, 80");
    }

    bool RunToEnd(int timeoutMs = 20000) {
        controller.bStartScanClick();
        return WaitForIdle(timeoutMs);
    }
    bool WaitForIdle(int timeoutMs = 20000) {
        return QTest::qWaitFor([this] { return !controller.IsRunning(); }, timeoutMs);
    }
    // Runs the event loop until every thread started since threadsBefore was
    // counted has returned: workers of stopped sweeps included, whose last
    // hand-offs have then all run.
    static bool WaitForThreadsToEnd(int threadsBefore) {
        return QTest::qWaitFor(
            [threadsBefore] { return vantor::test::LiveThreadCount() <= threadsBefore; }, 20000);
    }
    // Starts a scan and returns once its sweep has claimed an address.
    bool StartAndWaitForProgress() {
        controller.bStartScanClick();
        return QTest::qWaitFor([this] { return controls.progress > 0; }, 20000);
    }
    QStringList Addresses() const {
        QStringList out;
        for (int row = 0; row < model.RowCount(); ++row) {
            out << model.RowAddress(row);
        }
        return out;
    }
    int RepliedRows() const {
        int replied = 0;
        for (int row = 0; row < model.RowCount(); ++row) {
            replied += model.RowMark(row);
        }
        return replied;
    }

    ResultModel model;
    RecordingControls controls;
    ScanController controller{model, controls};
};

QStringList LoopbackAddresses(int first, int last) {
    QStringList out;
    for (int octet = first; octet <= last; ++octet) {
        out << QStringLiteral("127.0.0.%1").arg(octet);
    }
    return out;
}

TEST_F(ScanControllerTest, RangesAreSweptInAddressOrderAndFinished) {
    const struct {
        const char* start;
        const char* end;
        QStringList rows;
    } cases[] = {
        {"127.0.0.12", "127.0.0.1", LoopbackAddresses(1, 12)},  // reversed: the ends swap
        {"127.0.0.9", "127.0.0.10", LoopbackAddresses(9, 10)},  // ends in numeric order
        {"127.0.0.7", "127.0.0.7", {"127.0.0.7"}},
        // Network and broadcast-looking addresses are passed over.
        {"127.0.0.253", "127.0.1.1", {"127.0.0.253", "127.0.0.254", "127.0.1.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " to " + c.end);
        controls.startIP = c.start;
        controls.endIP = c.end;
        controls.statusHistory.clear();
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(Addresses(), c.rows);
        EXPECT_EQ(RepliedRows(), c.rows.size());
        EXPECT_EQ(controls.statusHistory, (QStringList{"Scanning IP Address...", "Scan Finish!"}));
        EXPECT_FALSE(controls.progressVisible);
        EXPECT_FALSE(controls.running);
    }
}

TEST_F(ScanControllerTest, SilentAddressesTimeOutAsDeadRowsOrNoRows) {
    vantor::test::Lab lab;
    controls.startIP = QString::fromStdString(vantor::test::Lab::SilentAddress(1));
    controls.endIP = QString::fromStdString(vantor::test::Lab::SilentAddress(4));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(model.RowCount(), 4);
    EXPECT_EQ(RepliedRows(), 0);

    OptionsSetting.ShowDeadHost = false;
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(controls.status, "Scan Finish!");
}

TEST_F(ScanControllerTest, WithoutDeadHostsOnlyRepliesMakeRows) {
    vantor::test::Lab lab;
    const auto& host = lab.AddHost();
    OptionsSetting.ShowDeadHost = false;
    controls.startIP = QString::fromStdString(host.address);
    controls.endIP = controls.startIP;
    controls.endIP.replace(QRegularExpression("\\.\\d+$"), ".30");
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Addresses(), QStringList{QString::fromStdString(host.address)});
    EXPECT_EQ(RepliedRows(), 1);
}

TEST_F(ScanControllerTest, ListModeMarksTheFirstOfDuplicateRowsOnly) {
    vantor::test::Lab lab;
    controls.listMode = true;
    model.AddResultRow("127.0.0.5", 0);
    model.AddResultRow(QString::fromStdString(vantor::test::Lab::SilentAddress(9)), 0);
    model.AddResultRow("127.0.0.5", 0);
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(model.RowCount(), 3);  // no rows are added in list mode
    int first = model.FindResultRow("127.0.0.5");
    EXPECT_EQ(model.RowMark(first), 1);
    int marks = RepliedRows();
    EXPECT_EQ(marks, 1);
}

TEST_F(ScanControllerTest, StopDuringSweepFinishesWithoutLaterPhases) {
    vantor::test::Lab lab;
    OptionsSetting.OnlyScanIP = false;
    OptionsSetting.ScanPort = true;
    OptionsSetting.IPTimeout = 1000;
    controls.startIP = QString::fromStdString(vantor::test::Lab::SilentAddress(1));
    controls.endIP = QString::fromStdString(vantor::test::Lab::SilentAddress(200));
    const int threadsBefore = vantor::test::LiveThreadCount();
    ASSERT_TRUE(StartAndWaitForProgress());
    controller.bStopScanClick();
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_EQ(controls.status, "Scan Finish!");
    // The stopped workers end after their current echo and start nothing further.
    ASSERT_TRUE(WaitForThreadsToEnd(threadsBefore));
    EXPECT_EQ(controls.status, "Scan Finish!");
    EXPECT_FALSE(controls.statusHistory.contains("Scanning IP Information..."));
    EXPECT_FALSE(controls.statusHistory.contains("Scanning IP Port..."));
    EXPECT_FALSE(controls.running);
}

TEST_F(ScanControllerTest, RestartRightAfterStopEndsItsOwnSweepOnce) {
    vantor::test::Lab lab;
    OptionsSetting.IPTimeout = 800;
    controls.startIP = QString::fromStdString(vantor::test::Lab::SilentAddress(1));
    controls.endIP = QString::fromStdString(vantor::test::Lab::SilentAddress(40));
    const int threadsBefore = vantor::test::LiveThreadCount();
    ASSERT_TRUE(StartAndWaitForProgress());
    controller.bStopScanClick();
    // The old workers are still waiting for their echoes.
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.30";
    OptionsSetting.IPTimeout = 3000;
    const int finishedBefore = controls.finishedCount;
    QSignalSpy finished(&controller, &ScanController::finished);
    controller.bStartScanClick();
    ASSERT_TRUE(WaitForIdle());
    ASSERT_TRUE(WaitForThreadsToEnd(threadsBefore));  // the old sweep's workers too
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(controls.finishedCount, finishedBefore + 1);
    EXPECT_EQ(model.RowCount(), 30);
    EXPECT_EQ(RepliedRows(), 30);
}

TEST_F(ScanControllerTest, TimerStartsOnlyWhenIdle) {
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.3";
    OptionsSetting.IPTimeout = 300;
    controller.bStartScanClick();
    const int statusesBefore = controls.statusHistory.size();
    controller.Timer1Timer();  // running: nothing happens
    EXPECT_EQ(controls.statusHistory.size(), statusesBefore);
    ASSERT_TRUE(WaitForIdle());
    controller.Timer1Timer();
    EXPECT_TRUE(controller.IsRunning());
    ASSERT_TRUE(WaitForIdle());
}

TEST_F(ScanControllerTest, MenuToggleFollowsTheRunningState) {
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.2";
    EXPECT_EQ(controller.miStartScanClick(), "Stop Scanning");
    EXPECT_TRUE(controller.IsRunning());
    EXPECT_EQ(controller.miStartScanClick(), "Begin Scan");
    EXPECT_FALSE(controller.IsRunning());
    ASSERT_TRUE(WaitForIdle());
}

TEST_F(ScanControllerTest, PortScanAppendsOpenPortsAfterAComma) {
    QTcpServer first;
    QTcpServer second;
    ASSERT_TRUE(first.listen(QHostAddress("127.0.0.3")));
    ASSERT_TRUE(second.listen(QHostAddress("127.0.0.3")));
    OptionsSetting.ScanPort = true;
    OptionsSetting.Port = QString("%1, %2, 1").arg(first.serverPort()).arg(second.serverPort());
    controls.startIP = "127.0.0.2";
    controls.endIP = "127.0.0.4";
    ASSERT_TRUE(RunToEnd());
    const int row = model.FindResultRow("127.0.0.3");
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.GetCell(row, vantor::engine::kColumnPort),
              QString("%1,%2").arg(first.serverPort()).arg(second.serverPort()));
    EXPECT_TRUE(controls.statusHistory.contains("Scanning IP Port..."));
    // The first probe's status is always shown; later ones at most ten times a second.
    EXPECT_TRUE(controls.statusHistory.contains(QString("Scanning 127.0.0.2 Port") + QChar(0xFF1A) +
                                                QString::number(first.serverPort())));
}

// Stop pressed at the first port status: "Scan Finish!" is the last status,
// the scanner's thread ends after the probes in flight, and the row after the
// stop is never probed.
TEST_F(ScanControllerTest, StopAtTheFirstPortStatusStopsTheScan) {
    ASSERT_TRUE(vantor::test::RouteSynDroppingBlock());
    QTcpServer later;
    ASSERT_TRUE(later.listen(QHostAddress("127.0.9.4")));
    // The probes of the first host all wait for their time-out, so a scan
    // that did not stop would go on showing statuses and reach the next host.
    OptionsSetting.ScanPort = true;
    OptionsSetting.PortTimeout = 400;
    OptionsSetting.Port = QString("1-600,%1").arg(later.serverPort());
    controls.startIP = vantor::test::kSynDroppingHost;
    controls.endIP = "127.0.9.4";
    const QString portStatus = QString("Port") + QChar(0xFF1A);
    controls.onStatus = [&](const QString& text) {
        if (text.contains(portStatus) && controller.IsRunning()) {
            controller.bStopScanClick();
        }
    };
    controller.bStartScanClick();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controller.PortScanEnded() && !controller.IsRunning(); }, 20000));
    QCoreApplication::processEvents();

    EXPECT_EQ(controls.status, "Scan Finish!");
    const qsizetype firstPort =
        controls.statusHistory.indexOf(QString("Scanning 127.0.9.1 ") + portStatus + "1");
    ASSERT_GE(firstPort, 0) << controls.statusHistory.join('|').toStdString();
    EXPECT_EQ(controls.statusHistory.mid(firstPort + 1), QStringList{"Scan Finish!"});
    EXPECT_EQ(controls.finishedCount, 1);
    EXPECT_FALSE(later.hasPendingConnections() || later.waitForNewConnection(0))
        << "the host after the stop was probed";
}

TEST_F(ScanControllerTest, PortFoundForARemovedRowChangesNothing) {
    model.AddResultRow("127.0.0.9", 1);
    controller.PortScanFound(vantor::engine::TScanStatus{"127.0.0.8", "80"});
    EXPECT_EQ(model.GetCell(0, vantor::engine::kColumnPort), "");
    controller.PortScanFound(vantor::engine::TScanStatus{"127.0.0.9", "80"});
    controller.PortScanFound(vantor::engine::TScanStatus{"127.0.0.9", "443"});
    EXPECT_EQ(model.GetCell(0, vantor::engine::kColumnPort), "80,443");
}

TEST_F(ScanControllerTest, HostInformationFollowsTheSweepAndFillsEmptyCells) {
    vantor::test::Lab lab;
    OptionsSetting.OnlyScanIP = false;
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.2";
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(controls.statusHistory.contains("Scanning IP Information..."));
    ASSERT_EQ(model.RowCount(), 2);
    // Nothing answers NetBIOS on loopback: every cell of a replied row is "N/A".
    for (int column = 1; column <= 4; ++column) {
        EXPECT_EQ(model.GetCell(0, column), "N/A") << column;
    }
    EXPECT_EQ(controls.status, "Scan Finish!");
}

TEST_F(ScanControllerTest, AnUnreachableAnswerDoesNotMarkTheRow) {
    vantor::test::Lab lab;
    controls.startIP = QString::fromStdString(lab.UnreachableAddress(5));
    controls.endIP = controls.startIP;
    OptionsSetting.IPTimeout = 1000;
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.RowMark(0), 0);
}

// An ICMP library that cannot be loaded: not one worker starts.
class MissingIcmpLoader : public vantor::icmp::IcmpLoader {
public:
    std::unique_ptr<vantor::icmp::IcmpProvider> Load() override { return nullptr; }
};

TEST_F(ScanControllerTest, ASweepWithoutWorkersShowsTheFailureAndEnds) {
    vantor::icmp::ScopedIcmpLoader missing(std::make_shared<MissingIcmpLoader>());
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.5";
    controller.bStartScanClick();
    EXPECT_FALSE(controller.IsRunning());
    ASSERT_EQ(controls.errors.size(), 1);
    EXPECT_EQ(controls.errors.first(), "Unable to register icmp.dll");
    EXPECT_EQ(controls.status, "Scan Finish!");
    EXPECT_FALSE(controls.progressVisible);
}

int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// Stop and closing end the sweep's workers while they wait for echoes that
// never come, however long the echo time-out and however many workers the
// settings ask for.
TEST_F(ScanControllerTest, StopAndCloseCutEchoWaitsShort) {
    vantor::test::Lab lab;
    OptionsSetting.IPTimeout = 0x7fffffff;
    const struct {
        const char* what;
        int threads;
        int lastSilent;
        bool shutdown;
    } cases[] = {
        {"stop, one address", 1, 1, false},
        {"stop, 100000 threads over 20 addresses", 100000, 20, false},
        {"close, one address", 1, 1, true},
        {"close, 100000 threads over 20 addresses", 100000, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResultModel rows;
        RecordingControls display;
        ScanController scan(rows, display);
        display.startIP = QString::fromStdString(vantor::test::Lab::SilentAddress(1));
        display.endIP = QString::fromStdString(vantor::test::Lab::SilentAddress(c.lastSilent));
        OptionsSetting.ScanThread = c.threads;
        const int before = ThreadCount();
        scan.bStartScanClick();
        // Every address has its dead row: each worker is in its echo wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows.RowCount() == c.lastSilent; }, 10000));
        EXPECT_EQ(ThreadCount(), before + c.lastSilent);
        if (c.shutdown) {
            scan.Shutdown();
        } else {
            scan.bStopScanClick();
        }
        EXPECT_FALSE(scan.IsRunning());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= before; }, 10000))
            << ThreadCount() - before << " workers still waiting";
    }
}

// More workers than descriptors: those that got a socket sweep the range, and
// the message names the real cause, not ICMP permissions.
TEST_F(ScanControllerTest, WorkersBeyondTheOpenFileLimitAreToldAsSuch) {
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.60";
    OptionsSetting.ScanThread = 60;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit scarce = saved;
    // Room for a few echo sockets beside the scan's other descriptors.
    scarce.rlim_cur = static_cast<rlim_t>(lowestFree + 9);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &scarce), 0);
    controller.bStartScanClick();
    setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_EQ(controls.errors.size(), 1);
    const QRegularExpressionMatch started =
        QRegularExpression("^Too many open files: only (\\d+) of 60 scan threads could start")
            .match(controls.errors.first());
    ASSERT_TRUE(started.hasMatch()) << controls.errors.first().toStdString();
    EXPECT_GT(started.captured(1).toInt(), 0);
    EXPECT_LT(started.captured(1).toInt(), 10);
    EXPECT_FALSE(controls.errors.first().contains("ping handle"));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(model.RowCount(), 60);
    EXPECT_EQ(RepliedRows(), 60);
    EXPECT_EQ(controls.status, "Scan Finish!");
}

// Not one worker thread can start: the scan still ends, with the reason.
TEST_F(ScanControllerTest, ASweepWhoseThreadsCannotStartEnds) {
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.5";
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    // New threads ask for a stack larger than the whole address space.
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 47), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    controller.bStartScanClick();
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_TRUE(WaitForIdle(5000));
    EXPECT_EQ(controls.status, "Scan Finish!");
    ASSERT_EQ(controls.errors.size(), 1);
    EXPECT_TRUE(controls.errors.first().startsWith("Cannot start more than 0 scan threads"))
        << controls.errors.first().toStdString();
}

// A range beyond the cap of the command line is refused in the window too.
TEST_F(ScanControllerTest, RangeAboveTheCapIsRefusedWithAMessage) {
    controls.startIP = "10.255.255.254";
    controls.endIP = "10.0.0.1";
    controller.bStartScanClick();
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_EQ(controls.status, "Scan Finish!");
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(controls.errors,
              QStringList{"The range 10.0.0.1 - 10.255.255.254 holds 16777214 addresses; a scan "
                          "takes at most 1048576 (a /12). Choose a smaller range."});
}

TEST_F(ScanControllerTest, RapidStartStopCyclesLeaveNoScanRunning) {
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.40";
    OptionsSetting.ScanThread = 4;
    QSignalSpy finished(&controller, &ScanController::finished);
    const int threadsBefore = vantor::test::LiveThreadCount();
    for (int cycle = 0; cycle < 300; ++cycle) {
        controller.bStartScanClick();
        if (cycle % 3 == 0) {
            QCoreApplication::processEvents();
        }
        controller.bStopScanClick();
    }
    controller.bStartScanClick();
    ASSERT_TRUE(WaitForIdle());
    ASSERT_TRUE(WaitForThreadsToEnd(threadsBefore));
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_EQ(controls.status, "Scan Finish!");
    EXPECT_EQ(model.RowCount(), 40);
    EXPECT_EQ(finished.count(), 301);
    // No stopped sweep's end showed a further finish.
    EXPECT_EQ(controls.finishedCount, 301);
}

}  // namespace
