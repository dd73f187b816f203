#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/TcpScan.h"
#include "net/Sockets.h"
#include "platform/MainThread.h"
#include "support/SynDroppingBlock.h"

using namespace std::chrono_literals;
using vantor::engine::kStatusInterval;
using vantor::engine::PortScanStopFlag;
using vantor::engine::TScanStatus;
using vantor::engine::TScanTcpPortThread;
using vantor::net::Socket;
using Clock = std::chrono::steady_clock;
using Events = std::vector<std::string>;

namespace {

constexpr int kNoReply = vantor::engine::kMarkNoReply;
constexpr int kReplied = vantor::engine::kMarkReplied;
// Long enough that a probe which waited its time-out could not finish in the
// time a scan is given: the scan would fail instead of passing slowly.
constexpr int kNeverWaitedMs = 60000;
constexpr auto kScanLimit = 20s;

// A result list held in memory that fails the test when it is read off the
// main thread or at a row that does not exist.
class Rows : public vantor::engine::ResultRows {
public:
    struct Row {
        QString address;
        int mark = kNoReply;
        QString cells[vantor::engine::kColumnCount];
    };

    Rows(std::initializer_list<std::pair<const char*, int>> rows) {
        for (const auto& [address, mark] : rows) {
            AddResultRow(address, mark);
        }
    }

    int AddResultRow(const QString& address, int mark) override {
        rows_.push_back(Row{address, mark, {}});
        return static_cast<int>(rows_.size()) - 1;
    }
    int FindResultRow(const QString& address) const override {
        for (int i = 0; i < RowCount(); ++i) {
            if (rows_[i].address == address) {
                return i;
            }
        }
        return -1;
    }
    int RowCount() const override {
        EXPECT_TRUE(vantor::platform::IsMainThread());
        return static_cast<int>(rows_.size());
    }
    QString RowAddress(int row) const override { return At(row).address; }
    int RowMark(int row) const override { return At(row).mark; }
    void SetRowMark(int row, int mark) override { At(row).mark = mark; }
    QString GetCell(int row, int column) const override { return At(row).cells[column]; }
    void SetCell(int row, int column, const QString& text) override {
        At(row).cells[column] = text;
    }

    void KeepFirst(int count) { rows_.resize(count); }

private:
    const Row& At(int row) const { return const_cast<Rows*>(this)->At(row); }
    Row& At(int row) {
        EXPECT_TRUE(vantor::platform::IsMainThread());
        if (row < 0 || row >= static_cast<int>(rows_.size())) {
            ADD_FAILURE() << "read of row " << row << " that does not exist";
            static Row missing;
            return missing;
        }
        return rows_[row];
    }

    std::vector<Row> rows_;
};

class Progress : public vantor::engine::ScanDisplay {
public:
    void SetStatusText(const QString&) override {}
    void ShowProgress() override { position = 0; }
    void SetProgressPosition(int value) override { position = value; }
    void AdvanceProgress(int step) override {
        EXPECT_TRUE(vantor::platform::IsMainThread());
        position += step;
    }
    bool IsProgressVisible() const override { return true; }
    void ScanFinished() override {}

    int position = 0;
};

Socket Listen(const char* address, int port) {
    Socket listener(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    local.sin_addr.s_addr = vantor::net::InetAddr(address);
    if (::bind(listener.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener.Fd(), 64) != 0) {
        ADD_FAILURE() << "cannot listen on " << address << ":" << port;
    }
    return listener;
}

// Addresses of 10.203.0.0/24 go into an ifb device of the test's own network
// namespace, where they vanish: a connect there never completes.
bool RouteSilentBlock() {
    return std::system(
               "ip link add ifb0 type ifb 2>/dev/null; ip link set ifb0 up && "
               "ip route replace 10.203.0.0/24 dev ifb0") == 0;
}

std::string Text(const char* what, const TScanStatus& status) {
    return std::string(what) + " " + status.IPText.toStdString() + ":" +
           status.PortText.toStdString();
}

// One scan from start to end, with every report in the order it came.
class ScanRun {
public:
    ScanRun(Rows& rows, const QString& ports, int timeoutMs, Progress* progress = nullptr) {
        scanner_ = new TScanTcpPortThread(ports, timeoutMs, rows, progress, owner_.get());
        scanner_->OnScanStatus = [this](const TScanStatus& status) {
            Record(Text("status", status));
            if (onStatus) {
                onStatus(status);
            }
        };
        scanner_->OnPortOpen = [this](const TScanStatus& status) { Record(Text("open", status)); };
        scanner_->OnScanDone = [this] { Record("done"); };
    }

    // Waits until the scanner has reported its end and freed itself.
    bool Run() {
        scanner_->Start();
        return Wait();
    }
    bool Wait() {
        return QTest::qWaitFor([this] { return scanner_.isNull(); },
                               static_cast<int>(std::chrono::milliseconds(kScanLimit).count()));
    }

    // Milliseconds from start to the first report `event`.
    long long MillisecondsTo(const std::string& event, Clock::time_point start) const {
        const auto found = std::find(events.begin(), events.end(), event);
        if (found == events.end()) {
            ADD_FAILURE() << "no report " << event;
            return -1;
        }
        const auto at = times_.at(static_cast<std::size_t>(found - events.begin()));
        return std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
    }

    void Abandon() { owner_.reset(); }

    std::function<void(const TScanStatus&)> onStatus;
    Events events;
    TScanTcpPortThread* Scanner() { return scanner_; }

private:
    void Record(const std::string& event) {
        EXPECT_TRUE(vantor::platform::IsMainThread()) << event;
        events.push_back(event);
        times_.push_back(Clock::now());
    }

    std::unique_ptr<QObject> owner_ = std::make_unique<QObject>();
    QPointer<TScanTcpPortThread> scanner_;
    std::vector<Clock::time_point> times_;
};

// The events that do / do not start with prefix.
Events Filtered(const std::string& prefix, const Events& events, bool keep) {
    Events out;
    for (const std::string& event : events) {
        if ((event.rfind(prefix, 0) == 0) == keep) {
            out.push_back(event);
        }
    }
    return out;
}
Events Only(const std::string& prefix, const Events& events) {
    return Filtered(prefix, events, true);
}
Events Without(const std::string& prefix, const Events& events) {
    return Filtered(prefix, events, false);
}

// Whether anyone has connected to the listener (without waiting).
bool HasPendingConnection(const Socket& listener) {
    pollfd polled{listener.Fd(), POLLIN, 0};
    return ::poll(&polled, 1, 0) == 1;
}

}  // namespace

// Only the first status is sure to be shown; every accepted connection is
// reported, in the order of the rows and the port list.
TEST(TcpScan, ReportsTheFirstProbeAndEveryAcceptedConnectionInListOrder) {
    std::vector<Socket> listening;
    for (int port = 2001; port <= 2040; port += 3) {
        listening.push_back(Listen("127.0.0.2", port));
    }
    listening.push_back(Listen("127.0.0.2", 4464));  // 70000 probes its low 16 bits
    listening.push_back(Listen("127.0.0.3", 2002));
    const Socket unasked = Listen("127.0.0.4", 2001);
    Rows rows{{"127.0.0.2", kReplied},
              {"127.0.0.4", kNoReply},
              {"127.0.0.3", kReplied},
              {"printer", kReplied}};
    Progress progress;
    ScanRun scan(rows, "2001-2040, 70000", kNeverWaitedMs, &progress);

    ASSERT_TRUE(scan.Run()) << "a probe waited for its time-out";
    Events expected;
    for (int port = 2001; port <= 2040; ++port) {
        if ((port - 2001) % 3 == 0) {
            expected.push_back("open 127.0.0.2:" + std::to_string(port));
        }
    }
    expected.push_back("open 127.0.0.2:70000");
    expected.push_back("open 127.0.0.3:2002");
    expected.push_back("done");
    ASSERT_FALSE(scan.events.empty());
    EXPECT_EQ(scan.events.front(), "status 127.0.0.2:2001");
    EXPECT_EQ(Without("status", scan.events), expected);
    EXPECT_EQ(progress.position, 4 * 2500);
}

TEST(TcpScan, SilentPortWaitsItsTimeOutAndKeepsItsPlaceInTheOrder) {
    ASSERT_TRUE(RouteSilentBlock());
    const Socket open = Listen("127.0.0.2", 2001);
    Rows silentRows{{"10.203.0.5", kReplied}, {"127.0.0.2", kReplied}};
    ScanRun silent(silentRows, "2001", 1500);
    // Meanwhile a second scanner runs its own probes.
    Rows busyRows{{"127.0.0.2", kReplied}, {"127.0.0.3", kReplied}, {"127.0.0.2", kReplied}};
    ScanRun busy(busyRows, "2001-2040", kNeverWaitedMs);

    const auto start = Clock::now();
    silent.Scanner()->Start();
    ASSERT_TRUE(busy.Run());
    ASSERT_TRUE(silent.Wait());

    const Events expected = {"status 10.203.0.5:2001", "open 127.0.0.2:2001", "done"};
    EXPECT_EQ(Without("status 127.0.0.2", silent.events), expected);
    EXPECT_GE(silent.MillisecondsTo("open 127.0.0.2:2001", start), 1500)
        << "the open port was reported before the silent probe ahead of it ended";
    EXPECT_EQ(Without("status", busy.events),
              (Events{"open 127.0.0.2:2001", "open 127.0.0.2:2001", "done"}));
}

// Many probes wait on a host that drops every SYN: the status follows the
// probes as they start, but is shown at most every kStatusInterval.
TEST(TcpScan, StatusNamesTheLatestProbeAtMostTenTimesASecond) {
    ASSERT_TRUE(vantor::test::RouteSynDroppingBlock());
    Rows rows{{vantor::test::kSynDroppingHost, kReplied}};
    ScanRun scan(rows, "1-1024", 300);
    const auto start = Clock::now();
    ASSERT_TRUE(scan.Run());
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(scan.events.back(), "done");
    const Events statuses = Only("status", scan.events);
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), "status 127.0.9.1:1");
    EXPECT_LE(statuses.size(), 2u + static_cast<std::size_t>(elapsed / kStatusInterval));
    // The last wave of probes starts after three waves have timed out.
    const int lastPort = std::stoi(statuses.back().substr(statuses.back().find(':') + 1));
    EXPECT_GT(lastPort, 3 * 256);
    EXPECT_EQ(scan.events.size(), statuses.size() + 1);
}

// Stop at the first status: the probes in flight end, no later row is
// probed, and nothing is reported after the end.
TEST(TcpScan, StopEndsTheScanAfterTheProbesInFlight) {
    const Socket open = Listen("127.0.0.2", 2002);
    const Socket later = Listen("127.0.0.3", 2002);
    Rows rows{{"127.0.0.2", kReplied}, {"127.0.0.3", kReplied}};
    ScanRun scan(rows, "2001,2002,2003", kNeverWaitedMs);
    PortScanStopFlag = false;
    scan.onStatus = [](const TScanStatus&) { PortScanStopFlag = true; };

    ASSERT_TRUE(scan.Run());
    PortScanStopFlag = false;
    ASSERT_GE(scan.events.size(), 2u);
    EXPECT_EQ(scan.events.front(), "status 127.0.0.2:2001");
    EXPECT_EQ(scan.events.back(), "done");
    const Events middle(scan.events.begin() + 1, scan.events.end() - 1);
    EXPECT_TRUE(middle.empty() || middle == Events{"open 127.0.0.2:2002"});
    EXPECT_FALSE(HasPendingConnection(later)) << "a row after the stop was probed";
}

TEST(TcpScan, RowsRemovedDuringTheScanAreNotRead) {
    const Socket open = Listen("127.0.0.2", 2001);
    Rows rows{{"127.0.0.2", kReplied}, {"127.0.0.3", kReplied}, {"127.0.0.4", kReplied}};
    Progress progress;
    ScanRun scan(rows, "2001", kNeverWaitedMs, &progress);
    scan.onStatus = [&rows](const TScanStatus&) { rows.KeepFirst(1); };

    ASSERT_TRUE(scan.Run());
    const Events expected = {"status 127.0.0.2:2001", "open 127.0.0.2:2001", "done"};
    EXPECT_EQ(scan.events, expected);
    EXPECT_EQ(progress.position, 3 * 3333);
}

TEST(TcpScan, NothingToProbeStillEndsWithOneFinishedReport) {
    struct Case {
        const char* what;
        Rows rows;
        const char* ports;
        int progress;
    };
    Case cases[] = {
        {"no rows", Rows{}, "21", 0},
        {"empty port list", Rows{{"127.0.0.2", kReplied}, {"127.0.0.3", kReplied}}, ",-", 10000},
        {"no row replied", Rows{{"127.0.0.2", kNoReply}, {"127.0.0.3", kNoReply}, {"x", 0}}, "21",
         9999},
    };
    for (Case& c : cases) {
        Progress progress;
        ScanRun scan(c.rows, c.ports, kNeverWaitedMs, &progress);
        ASSERT_TRUE(scan.Run()) << c.what;
        EXPECT_EQ(scan.events, Events{"done"}) << c.what;
        EXPECT_EQ(progress.position, c.progress) << c.what;
    }
}

TEST(TcpScan, ProbeWithoutASocketReportsNothingAndWaitsItsTimeOut) {
    Rows rows{{"127.0.0.2", kReplied}};
    const Socket open = Listen("127.0.0.2", 2001);
    ScanRun scan(rows, "2001", 500);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Every descriptor below the lowest free one is taken: no socket can be had.
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit scarce = saved;
    scarce.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &scarce), 0);

    const auto start = Clock::now();
    const bool ended = scan.Run();
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(ended);
    EXPECT_EQ(scan.events, (Events{"status 127.0.0.2:2001", "done"}));
    EXPECT_GE(scan.MillisecondsTo("done", start), 500);
}

TEST(TcpScan, ThreadThatCannotStartStillReportsTheEnd) {
    Rows rows{{"127.0.0.2", kReplied}};
    ScanRun scan(rows, "2001", kNeverWaitedMs);
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    // New threads ask for a stack larger than the whole address space.
    pthread_attr_t huge;
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 47), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    scan.Scanner()->Start();
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_TRUE(scan.events.empty()) << "the end is reported from the event loop";
    ASSERT_TRUE(scan.Wait());
    EXPECT_EQ(scan.events, Events{"done"});
}

TEST(TcpScan, DestroyingARunningScannerEndsItWithoutFurtherReports) {
    ASSERT_TRUE(RouteSilentBlock());
    Rows rows{{"10.203.0.6", kReplied}};
    ScanRun scan(rows, "2001,2002", kNeverWaitedMs);
    scan.Scanner()->Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scan.events.empty(); }, 5000));

    const auto before = Clock::now();
    scan.Abandon();
    QTest::qWait(100);
    EXPECT_EQ(scan.events, Events{"status 10.203.0.6:2001"});
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(kNeverWaitedMs));
}
