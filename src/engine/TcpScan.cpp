#include "TcpScan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "PortList.h"
#include "net/Sockets.h"
#include "platform/MainThread.h"
#include "platform/NamedEvent.h"

namespace vantor::engine {

std::atomic<bool> PortScanStopFlag{false};

namespace {

enum class ConnectState { Pending, Accepted, Failed };

// Where a non-blocking connect stands, without waiting.
ConnectState LookAtConnect(int fd) {
    pollfd polled{fd, POLLOUT, 0};
    const int ready = ::poll(&polled, 1, 0);
    if (ready < 0) {
        return ConnectState::Failed;
    }
    if (ready == 0 || polled.revents == 0) {
        return ConnectState::Pending;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return ConnectState::Failed;
    }
    if ((polled.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return ConnectState::Failed;
    }
    return (polled.revents & POLLOUT) != 0 ? ConnectState::Accepted : ConnectState::Pending;
}

sockaddr_in TargetOf(std::uint32_t networkAddress, const QString& portText) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = networkAddress;
    // Values above 65535 probe their low 16 bits, as the port list promises.
    target.sin_port = htons(static_cast<std::uint16_t>(portText.toUInt() & 0xFFFFu));
    return target;
}

// Starts the connection; false when it failed at once (nothing to wait for).
bool StartConnect(int fd, const sockaddr_in& target) {
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return result == 0 || errno == EINPROGRESS || errno == EINTR;
}

}  // namespace

// The main thread's side of a probe: owns the probe's socket while the
// connect runs, notices when it completes, reports an accepted connection
// once, and wakes the waiting scanner. The socket is closed here too, so that
// the notifier never outlives the descriptor it watches.
class TScanTcpPortThread::ConnectWatch {
public:
    using EndHandler = std::function<void(bool accepted)>;

    explicit ConnectWatch(EndHandler onEnd) : onEnd_(std::move(onEnd)) {}

    void Begin(net::Socket socket) {
        socket_ = std::move(socket);
        ended_ = false;
        Look();
        if (!ended_) {
            notifier_ = std::make_unique<QSocketNotifier>(socket_.Fd(), QSocketNotifier::Write);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { Look(); });
        }
    }

    // lookLast: one more look before the socket goes, so that an accepted
    // connection is not lost when the main thread was too busy to notice it.
    void End(bool lookLast) {
        if (lookLast && socket_.IsValid() && !ended_) {
            Look();
        }
        notifier_.reset();
        socket_.Close();
    }

private:
    void Look() {
        const ConnectState state = LookAtConnect(socket_.Fd());
        if (state == ConnectState::Pending) {
            return;
        }
        ended_ = true;
        if (notifier_) {
            notifier_->setEnabled(false);
        }
        onEnd_(state == ConnectState::Accepted);
    }

    EndHandler onEnd_;
    net::Socket socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool ended_ = false;
};

struct TScanTcpPortThread::RowToProbe {
    bool probe = false;
    QString address;
};

TScanTcpPortThread::TScanTcpPortThread(const QString& portList, int timeoutMs,
                                       engine::ResultRows& rows, engine::ScanDisplay* display,
                                       QObject* parent)
    : QObject(parent),
      ports_(ParsePortList(portList)),
      timeoutMs_(std::max(timeoutMs, 0)),
      rows_(rows),
      display_(display),
      waitEvent_(platform::NamedEvent::Open(kTcpScanWaitEventName)),
      watch_(std::make_unique<ConnectWatch>([this](bool accepted) {
          if (accepted && !abandoned_ && OnPortOpen) {
              OnPortOpen(status_);
          }
          probeEnded_ = true;
          waitEvent_->Set();
      })) {}

TScanTcpPortThread::~TScanTcpPortThread() {
    abandoned_ = true;
    if (thread_.joinable()) {
        waitEvent_->Set();  // cut the current probe's wait short
        platform::WaitWhileDraining([this] { return threadEnded_.load(); }, std::chrono::hours(1));
        thread_.join();
    }
    watch_->End(false);
}

void TScanTcpPortThread::Start() {
    if (started_) {
        return;
    }
    started_ = true;
    try {
        thread_ = std::thread([this] { Execute(); });
    } catch (const std::system_error&) {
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
    const int step = engine::kProgressMax / count;
    for (int index = 0; index < count; ++index) {
        RowToProbe row;
        if (!OnMain([&] { row = ReadRow(index, step); })) {
            return;
        }
        if (!row.probe) {
            continue;
        }
        for (const QString& port : ports_) {
            if (!Probe(row.address, port) || PortScanStopFlag.load()) {
                return;
            }
        }
    }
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

bool TScanTcpPortThread::Probe(const QString& address, const QString& portText) {
    net::Socket socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const std::uint32_t networkAddress = net::InetAddr(address.toStdString());
    const sockaddr_in target = TargetOf(networkAddress, portText);
    const TScanStatus status{QString::fromStdString(net::InetNtoa(networkAddress)), portText};
    probeEnded_ = false;
    if (!OnMain([&] {
            status_ = status;
            if (OnScanStatus) {
                OnScanStatus(status_);
            }
        })) {
        return false;
    }
    if (!socket.IsValid()) {
        // Waits like a silent port, so that a shortage of descriptors does not
        // turn into a busy loop.
        WaitForProbeEnd();
    } else if (StartConnect(socket.Fd(), target)) {
        if (!OnMain([&] { watch_->Begin(std::move(socket)); })) {
            return false;
        }
        WaitForProbeEnd();
        // Runs even when the scanner is going away: it closes the socket.
        if (!platform::RunOnMainThread([this] { watch_->End(!abandoned_); })) {
            return false;
        }
    }
    waitEvent_->Reset();
    return !abandoned_;
}

void TScanTcpPortThread::WaitForProbeEnd() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (!probeEnded_ && !abandoned_) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left);
        if (waitEvent_->Wait(wait) && !probeEnded_ && !abandoned_) {
            // Another scanner's probe signalled the shared event; ours goes on.
            waitEvent_->Reset();
        }
    }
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
