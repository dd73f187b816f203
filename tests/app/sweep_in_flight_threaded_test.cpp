// The sweep with many echoes in flight per worker, through the scan
// controller and real echoes to lab hosts: the same rows and marks as one echo
// at a time, every echo with its own time-out, Stop at once whatever the
// time-out, sends the kernel refuses paced instead of lost, and what a
// stopped or out-of-order sweep must not leave behind.

#include <gtest/gtest.h>

#include <QTest>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "engine/EchoFlight.h"
#include "helpers/RecordingControls.h"
#include "icmp/SocketIcmp.h"
#include "settings/Global.h"
#include "support/Lab.h"
#include "support/ProcessThreads.h"
#include "support/QtPrinters.h"

using vantor::app::ResultModel;
using vantor::app::ScanController;
using vantor::icmp::SocketKind;
using vantor::settings::OptionsSetting;
using vantor::test::Lab;
using vantor::test::RecordingControls;

namespace {

// What a scan leaves in the list: each row's address and mark, in list order.
using Rows = std::vector<std::pair<QString, int>>;

QString Text(const std::string& address) {
    return QString::fromStdString(address);
}

class SweepInFlight : public testing::Test {
protected:
    void SetUp() override {
        OptionsSetting.ShowDeadHost = true;
        OptionsSetting.OnlyScanIP = true;
        OptionsSetting.ScanPort = false;
        OptionsSetting.ExtendedHostInfo = false;
        OptionsSetting.ScanThread = 4;
        OptionsSetting.IPTimeout = 400;
        OptionsSetting.SweepInFlight = 1;
        // ThreadSanitizer starts a thread of its own at the process's first
        // thread start, and keeps it: it must not count as a worker left over.
        std::thread([] {}).join();
    }
    void TearDown() override { OptionsSetting.SweepInFlight = 1; }

    // A range scan, or a list scan over fresh rows of list; returns once
    // every worker of it has returned.
    Rows Scan(const QString& start, const QString& end, const QStringList& list = {}) {
        const int threadsBefore = vantor::test::LiveThreadCount();
        controls.listMode = !list.isEmpty();
        model.RemoveAll();
        for (const QString& address : list) {
            model.AddResultRow(address, 0);
        }
        controls.startIP = start;
        controls.endIP = end;
        controller.bStartScanClick();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller.IsRunning(); }, 60000));
        EXPECT_TRUE(QTest::qWaitFor(
            [threadsBefore] { return vantor::test::LiveThreadCount() <= threadsBefore; }, 20000));
        EXPECT_EQ(controls.status, "Scan Finish!");
        return Listed();
    }
    Rows Listed() const {
        Rows rows;
        for (int row = 0; row < model.RowCount(); ++row) {
            rows.emplace_back(model.RowAddress(row), model.RowMark(row));
        }
        return rows;
    }
    static int Marked(const Rows& rows) {
        int marked = 0;
        for (const auto& row : rows) {
            marked += row.second;
        }
        return marked;
    }

    ResultModel model;
    RecordingControls controls;
    ScanController controller{model, controls};
};

// Every block gives the rows and marks of the one-at-a-time sweep, whatever
// the count in flight, with datagram and with raw echo sockets.
TEST_F(SweepInFlight, GivesTheRowsAndMarksOfOneEchoAtATime) {
    Lab lab;
    const auto& first = lab.AddHost();
    const auto& second = lab.AddHost();
    ASSERT_TRUE(vantor::test::AnswersEcho(first.address));
    ASSERT_TRUE(vantor::test::AnswersEcho(second.address));
    const QString answering = Text(lab.AllAnsweringHost().address);
    ASSERT_TRUE(vantor::test::AnswersEcho("10.210.0.1"));
    const QStringList mixed = {Text(first.address),
                               Text(lab.UnreachableAddress(1)),
                               Text(Lab::SilentAddress(1)),
                               Text(lab.UnreachableAddress(2)),
                               "127.0.0.9",
                               Text(lab.UnreachableAddress(3)),
                               Text(second.address),
                               Text(Lab::SilentAddress(2))};
    const struct {
        const char* what;
        QString start, end;
        QStringList list;
        int marked;
    } blocks[] = {
        {"all answering", "10.210.0.1", "10.210.1.50", {}, 304},
        {"silent", Text(Lab::SilentAddress(1)), Text(Lab::SilentAddress(40)), {}, 0},
        {"mixed with host unreachable, a list", {}, {}, mixed, 3},
        // The scanner itself (.1), the router (.2), the all-answering block's
        // host (.3) and the two hosts answer; ARP gives up on every other address.
        {"local block where ARP fails", "10.200.0.1", "10.200.0.40", {}, 5},
    };
    const struct {
        int inFlight;
        SocketKind kind;
    } sweeps[] = {{2, SocketKind::Datagram},
                  {64, SocketKind::Datagram},
                  {256, SocketKind::Datagram},
                  {64, SocketKind::Raw}};
    for (const auto& block : blocks) {
        SCOPED_TRACE(block.what);
        OptionsSetting.SweepInFlight = 1;
        const Rows oneAtATime = Scan(block.start, block.end, block.list);
        EXPECT_EQ(Marked(oneAtATime), block.marked);
        for (const auto& sweep : sweeps) {
            SCOPED_TRACE(sweep.inFlight);
            SCOPED_TRACE(sweep.kind == SocketKind::Raw ? "raw" : "datagram");
            const vantor::icmp::ScopedIcmpLoader loader(
                vantor::icmp::MakeSocketIcmpLoader(sweep.kind));
            OptionsSetting.SweepInFlight = sweep.inFlight;
            EXPECT_EQ(Scan(block.start, block.end, block.list), oneAtATime);
        }
    }
}

// One worker with two echoes out: the first address's reply comes after its
// own time-out, while the two addresses sent after it still wait. The late
// reply must not mark it; with a time-out that outlasts the delay it does.
TEST_F(SweepInFlight, AReplyAfterItsOwnTimeOutMarksNothing) {
    Lab lab;
    const auto& late = lab.AddDelayedHost(std::chrono::milliseconds(900));
    const QStringList list = {Text(late.address), Text(Lab::SilentAddress(1)),
                              Text(Lab::SilentAddress(2)), Text(Lab::SilentAddress(3))};
    OptionsSetting.ScanThread = 1;
    OptionsSetting.SweepInFlight = 2;
    const struct {
        int timeout;
        int mark;
    } cases[] = {{600, 0}, {1500, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        OptionsSetting.IPTimeout = c.timeout;
        const Rows rows = Scan({}, {}, list);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows.front(), std::make_pair(Text(late.address), c.mark));
        EXPECT_EQ(Marked(rows), c.mark);
    }
}

// 256 echoes out to silent addresses with a 60 s time-out: Stop ends every
// worker long before any echo could time out.
TEST_F(SweepInFlight, StopEndsTheWorkersWhateverTheTimeOut) {
    Lab lab;
    OptionsSetting.ScanThread = 1;
    OptionsSetting.SweepInFlight = 256;
    OptionsSetting.IPTimeout = 60000;
    controls.startIP = "10.201.0.1";
    controls.endIP = "10.201.0.254";
    const int threadsBefore = vantor::test::LiveThreadCount();
    controller.bStartScanClick();
    // Every dead row is made before its echo is sent.
    ASSERT_TRUE(QTest::qWaitFor([this] { return model.RowCount() == 254; }, 10000));
    controller.bStopScanClick();
    EXPECT_TRUE(QTest::qWaitFor(
        [threadsBefore] { return vantor::test::LiveThreadCount() <= threadsBefore; }, 5000))
        << "a worker still waits for its echoes";
    EXPECT_EQ(controls.status, "Scan Finish!");
}

// 329 addresses of the scanner's own subnet where ARP fails for all but two,
// swept by one worker with 1024 in flight: past about 256 echoes
// the socket's send buffer is full of packets waiting for ARP and the kernel
// refuses further sends for seconds. The refused echoes wait their turn, so
// the hosts at the top of the block, pinged last, are still listed.
TEST_F(SweepInFlight, SendsTheKernelRefusesWaitAndEveryHostIsListed) {
    Lab lab;
    const auto& first = lab.AddHost();
    const auto& second = lab.AddHost();
    vantor::test::RunOrThrow("ip addr add 10.220.0.1/23 dev " + lab.ScannerInterface());
    ASSERT_EQ(lab.Run(first, "ip addr add 10.220.1.250/23 dev lab0"), 0);
    ASSERT_EQ(lab.Run(second, "ip addr add 10.220.1.251/23 dev lab0"), 0);
    ASSERT_TRUE(vantor::test::AnswersEcho("10.220.1.250"));
    ASSERT_TRUE(vantor::test::AnswersEcho("10.220.1.251"));
    OptionsSetting.ShowDeadHost = false;
    OptionsSetting.ScanThread = 1;
    OptionsSetting.SweepInFlight = 1024;
    OptionsSetting.IPTimeout = 500;
    const Rows rows = Scan("10.220.0.180", "10.220.1.254");
    EXPECT_EQ(rows, (Rows{{"10.220.1.250", 1}, {"10.220.1.251", 1}}));
}

// Echoes to the scanner's own subnet share one cap across all workers (the
// kernel's neighbour table is the machine's): here a cap of 8 against 4
// workers with 64 in flight each, over a block where ARP fails for all but
// the scanner and two hosts. The cap is reached and never passed, and every answering
// host is still listed.
TEST_F(SweepInFlight, EchoesToTheOwnSubnetNeverPassTheSharedCap) {
    Lab lab;
    const auto& first = lab.AddHost();
    const auto& second = lab.AddHost();
    auto& budget = vantor::engine::SharedNeighbourBudget();
    const int limit = budget.Limit();
    budget.SetLimit(8);
    budget.ResetPeak();
    OptionsSetting.ShowDeadHost = false;
    OptionsSetting.SweepInFlight = 64;
    const Rows rows = Scan("10.200.0.1", "10.200.0.40");
    budget.SetLimit(limit);
    EXPECT_EQ(budget.Peak(), 8);
    EXPECT_EQ(budget.InUse(), 0);
    EXPECT_EQ(rows, (Rows{{"10.200.0.1", 1}, {Text(first.address), 1}, {Text(second.address), 1}}))
        << "the scanner itself and the two hosts";
}

// Stop and Begin Scan at once on another block, while the stopped sweep's
// replies are still on their way to the list: none of its rows may appear in
// the new scan, with dead rows shown or not.
TEST_F(SweepInFlight, AStoppedSweepLeavesNoRowInTheNextScan) {
    Lab lab;
    ASSERT_TRUE(vantor::test::AnswersEcho(lab.AllAnsweringHost().address));
    OptionsSetting.SweepInFlight = 256;
    OptionsSetting.IPTimeout = 1000;
    for (const bool showDead : {false, true}) {
        SCOPED_TRACE(showDead ? "dead rows shown" : "dead rows not shown");
        OptionsSetting.ShowDeadHost = showDead;
        const int threadsBefore = vantor::test::LiveThreadCount();
        controls.listMode = false;
        controls.startIP = "10.210.0.1";
        controls.endIP = "10.210.3.254";
        controller.bStartScanClick();
        // The main thread takes no event meanwhile: every row, mark and
        // progress step the workers post waits in its queue and runs only
        // after the next scan has started.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        controller.bStopScanClick();
        controls.startIP = "127.0.0.1";
        controls.endIP = "127.0.0.20";
        controller.bStartScanClick();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !controller.IsRunning(); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor(
            [threadsBefore] { return vantor::test::LiveThreadCount() <= threadsBefore; }, 20000));
        QCoreApplication::processEvents();
        const Rows rows = Listed();
        EXPECT_EQ(rows.size(), 20u);
        for (const auto& [address, mark] : rows) {
            EXPECT_TRUE(address.startsWith("127.0.0.")) << address.toStdString();
        }
    }
}

// The lowest address answers last, so replies arrive out of address order;
// the list is in address order when the sweep ends.
TEST_F(SweepInFlight, RowsAreInAddressOrderThoughRepliesCameOutOfOrder) {
    Lab lab;
    const auto& late = lab.AddDelayedHost(std::chrono::milliseconds(300));
    const auto& second = lab.AddHost();
    const auto& third = lab.AddHost();
    ASSERT_TRUE(vantor::test::AnswersEcho(third.address));
    OptionsSetting.ShowDeadHost = false;
    OptionsSetting.IPTimeout = 1000;
    for (const int inFlight : {1, 64}) {
        SCOPED_TRACE(inFlight);
        OptionsSetting.SweepInFlight = inFlight;
        EXPECT_EQ(
            Scan(Text(late.address), Text(third.address)),
            (Rows{{Text(late.address), 1}, {Text(second.address), 1}, {Text(third.address), 1}}));
    }
}

}  // namespace
