#include "TcpScan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/resource.h>

#include <QMetaObject>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ConnectWindow.h"
#include "PortList.h"
#include "net/Sockets.h"
#include "platform/MainThread.h"

namespace vantor::engine {

std::atomic<bool> PortScanStopFlag{false};

namespace {

using Clock = ConnectWindow::Clock;

// How long the prober sleeps at most, so that a scanner going away is noticed
// while every probe in flight waits for a silent host.
constexpr std::chrono::milliseconds kLongestSleep{50};
// Descriptors left to the rest of the program while a scan runs.
constexpr rlim_t kSpareDescriptors = 32;

sockaddr_in TargetOf(std::uint32_t networkAddress, const QString& portText) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = networkAddress;
    // Values above 65535 probe their low 16 bits, as the port list promises.
    target.sin_port = htons(static_cast<std::uint16_t>(portText.toUInt() & 0xFFFFu));
    return target;
}

rlim_t OpenDescriptors() {
    std::error_code error;
    rlim_t count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

// Connects in flight at once: each holds a descriptor, so the open-file limit
// bounds them too.
std::size_t ProbeBound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxProbesInFlight;
    }
    const rlim_t used = OpenDescriptors() + kSpareDescriptors;
    const rlim_t spare = limit.rlim_cur > used ? limit.rlim_cur - used : 1;
    return static_cast<std::size_t>(std::clamp<rlim_t>(spare, 1, kMaxProbesInFlight));
}

}  // namespace

struct TScanTcpPortThread::RowToProbe {
    bool probe = false;
    QString address;
};

// The scanner thread's side of a scan: feeds the rows' probes into the
// connect window and hands the results to the main thread in probe order.
class TScanTcpPortThread::Prober {
public:
    Prober(TScanTcpPortThread& scan, int rowCount)
        : scan_(scan),
          rowCount_(rowCount),
          step_(kProgressMax / rowCount),
          nextPort_(static_cast<int>(scan.ports_.size())),
          window_(ProbeBound()) {}

    void Run() {
        while (!quit_ && !scan_.abandoned_) {
            StartProbes();
            Collect();
            if (window_.InFlight() == 0 && (stopping_ || rowsDone_ || quit_)) {
                return;
            }
            Clock::time_point until = Clock::now() + kLongestSleep;
            if (statusWaiting_) {
                until = std::min(until, nextStatusAt_);
            }
            window_.Wait(until);
            Collect();
            SendStatusIfDue();
        }
    }

private:
    // One started probe, until every probe before it has ended too.
    struct Record {
        QString address;
        int port = 0;
        bool ended = false;
        bool open = false;
    };

    void StartProbes() {
        const QStringList& ports = scan_.ports_;
        while (!stopping_ && !rowsDone_ && !quit_ && window_.HasRoom()) {
            if (nextPort_ >= ports.size()) {
                NextRow();
                continue;
            }
            if (PortScanStopFlag.load()) {
                stopping_ = true;
                return;
            }
            const sockaddr_in target = TargetOf(rowAddress_, ports[nextPort_]);
            const auto deadline = Clock::now() + std::chrono::milliseconds(scan_.timeoutMs_);
            if (!window_.Begin(nextProbe_, target, deadline)) {
                return;  // no descriptor free until a probe in flight ends
            }
            records_.push_back(Record{rowText_, nextPort_});
            latestPort_ = nextPort_;
            latestAddress_ = rowText_;
            ++nextProbe_;
            ++nextPort_;
            statusWaiting_ = true;
            SendStatusIfDue();
        }
    }

    void NextRow() {
        if (nextRow_ >= rowCount_) {
            rowsDone_ = true;
            return;
        }
        const int index = nextRow_++;
        RowToProbe row;
        if (!scan_.OnMain([&] { row = scan_.ReadRow(index, step_); })) {
            quit_ = true;
            return;
        }
        if (PortScanStopFlag.load()) {
            stopping_ = true;
            return;
        }
        if (row.probe) {
            rowAddress_ = net::InetAddr(row.address.toStdString());
            rowText_ = QString::fromStdString(net::InetNtoa(rowAddress_));
            nextPort_ = 0;
        }
    }

    // Marks the ended probes and reports the open ports of every probe whose
    // predecessors have all ended, in the order the probes were started.
    void Collect() {
        for (const ConnectWindow::Ended& ended : window_.TakeEnded()) {
            Record& record = records_[static_cast<std::size_t>(ended.probe - firstRecord_)];
            record.ended = true;
            record.open = ended.accepted;
        }
        std::vector<TScanStatus> open;
        while (!records_.empty() && records_.front().ended) {
            const Record& front = records_.front();
            if (front.open) {
                open.push_back(TScanStatus{front.address, scan_.ports_[front.port]});
            }
            records_.pop_front();
            ++firstRecord_;
        }
        if (!open.empty()) {
            scan_.PostOpenPorts(std::move(open));
        }
    }

    void SendStatusIfDue() {
        if (!statusWaiting_) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (now < nextStatusAt_) {
            return;
        }
        statusWaiting_ = false;
        nextStatusAt_ = now + kStatusInterval;
        scan_.PostStatus(TScanStatus{latestAddress_, scan_.ports_[latestPort_]});
    }

    TScanTcpPortThread& scan_;
    const int rowCount_;
    const int step_;
    int nextRow_ = 0;
    // The row being probed: its address and the next port of the list.
    std::uint32_t rowAddress_ = 0;
    QString rowText_;
    int nextPort_;
    ConnectWindow window_;
    std::deque<Record> records_;
    std::uint64_t firstRecord_ = 0;  // probe number of records_.front()
    std::uint64_t nextProbe_ = 0;
    bool rowsDone_ = false;
    bool stopping_ = false;
    bool quit_ = false;
    // The probe started last, and whether it has not been shown yet.
    QString latestAddress_;
    int latestPort_ = 0;
    bool statusWaiting_ = false;
    Clock::time_point nextStatusAt_{};
};

TScanTcpPortThread::TScanTcpPortThread(const QString& portList, int timeoutMs,
                                       engine::ResultRows& rows, engine::ScanDisplay* display,
                                       QObject* parent)
    : QObject(parent),
      ports_(ParsePortList(portList)),
      timeoutMs_(std::max(timeoutMs, 0)),
      rows_(rows),
      display_(display) {}

TScanTcpPortThread::~TScanTcpPortThread() {
    abandoned_ = true;
    if (thread_.joinable()) {
        // The thread's last step waits for the main thread, so every step it
        // posted has run or been dropped once it has ended.
        platform::WaitWhileDraining([this] { return threadEnded_.load(); }, std::chrono::hours(1));
        thread_.join();
    }
}

void TScanTcpPortThread::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    try {
        thread_ = std::thread([this] { Execute(); });
    } catch (const std::system_error&) {
        threadEnded_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                DeliverDone();
                Finish();
            },
            Qt::QueuedConnection);
    }
}

void TScanTcpPortThread::Execute() {
    pthread_setname_np(pthread_self(), "port scan");
    try {
        ScanRows();
    } catch (...) {
        // A callback that throws ends the scan; the finished report still follows.
    }
    try {
        // Runs even for a scanner that is going away. The clean-up is posted
        // from the main thread, so no event is posted from this thread.
        platform::RunOnMainThread([this] {
            QMetaObject::invokeMethod(
                this, [this] { Finish(); }, Qt::QueuedConnection);
            DeliverDone();
        });
    } catch (...) {
        // Nothing is left to report to.
    }
    threadEnded_ = true;
}

void TScanTcpPortThread::ScanRows() {
    int count = 0;
    if (!OnMain([&] { count = rows_.RowCount(); }) || count <= 0) {
        return;
    }
    Prober(*this, count).Run();
}

TScanTcpPortThread::RowToProbe TScanTcpPortThread::ReadRow(int index, int step) {
    if (display_ != nullptr) {
        display_->AdvanceProgress(step);
    }
    RowToProbe row;
    // Rows may have been removed since the scan took its count.
    if (index >= rows_.RowCount() || ports_.isEmpty() ||
        rows_.RowMark(index) == engine::kMarkNoReply) {
        return row;
    }
    row.probe = true;
    row.address = rows_.RowAddress(index);
    return row;
}

void TScanTcpPortThread::PostStatus(const TScanStatus& status) {
    {
        std::lock_guard lock(statusMutex_);
        latestStatus_ = status;
        if (statusPosted_) {
            return;  // the step on its way shows this status instead
        }
        statusPosted_ = true;
    }
    platform::PostToMainThread([this] {
        {
            std::lock_guard lock(statusMutex_);
            status_ = latestStatus_;
            statusPosted_ = false;
        }
        // After a stop the scan is finished for the user: a late status would
        // overwrite the finished display.
        if (!abandoned_ && !PortScanStopFlag.load() && OnScanStatus) {
            OnScanStatus(status_);
        }
    });
}

void TScanTcpPortThread::PostOpenPorts(std::vector<TScanStatus> open) {
    platform::PostToMainThread([this, open = std::move(open)] {
        for (const TScanStatus& status : open) {
            if (abandoned_) {
                return;
            }
            if (OnPortOpen) {
                OnPortOpen(status);
            }
        }
    });
}

bool TScanTcpPortThread::OnMain(const std::function<void()>& step) {
    if (abandoned_) {
        return false;
    }
    const bool ran = platform::RunOnMainThread([&] {
        if (!abandoned_) {
            step();
        }
    });
    return ran && !abandoned_;
}

void TScanTcpPortThread::DeliverDone() {
    if (doneReported_ || abandoned_) {
        return;
    }
    doneReported_ = true;
    if (OnScanDone) {
        OnScanDone();
    }
}

void TScanTcpPortThread::Finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    if (FreeOnTerminate) {
        deleteLater();
    }
}

}  // namespace vantor::engine
