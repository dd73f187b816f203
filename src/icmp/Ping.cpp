#include "Ping.h"

#include <QMetaObject>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "net/Sockets.h"

namespace vantor::icmp {
namespace {

std::uint64_t NextLookupHandle() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Shared by a component and its lookup threads, which may outlive it: a
// finished lookup posts its completion to the component only while the
// component is alive, and records whether the pending lookup has finished so
// that a too-late cancel can be told apart.
class TPing::LookupChannel {
public:
    explicit LookupChannel(TPing* owner) : owner_(owner) {}

    void SetPending(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        pending_ = handle;
        pendingFinished_ = false;
    }

    // False when that lookup has already finished: its completion is queued.
    bool Cancel(std::uint64_t handle) {
        std::lock_guard lock(mutex_);
        if (handle == pending_ && pendingFinished_) {
            return false;
        }
        pending_ = 0;
        return true;
    }

    void Detach() {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

    // Lookup thread.
    void Deliver(std::uint64_t handle, int error, std::uint32_t address) {
        std::lock_guard lock(mutex_);
        if (handle == pending_) {
            pendingFinished_ = true;
        }
        if (TPing* owner = owner_) {
            // Posted events die with their receiver, so a component freed
            // before this is dispatched never sees it.
            QMetaObject::invokeMethod(
                owner,
                [owner, handle, error, address] { owner->CompleteLookup(handle, error, address); },
                Qt::QueuedConnection);
            delivered_.fetch_add(1);
        }
    }

    [[nodiscard]] std::uint64_t Delivered() const { return delivered_.load(); }

private:
    std::mutex mutex_;
    TPing* owner_;
    std::uint64_t pending_ = 0;
    bool pendingFinished_ = false;
    std::atomic<std::uint64_t> delivered_{0};
};

TPing::TPing(QObject* owner) : TPing(owner, CurrentIcmpLoader()) {}

TPing::TPing(QObject* owner, std::shared_ptr<IcmpLoader> loader)
    : QObject(owner),
      icmp_(std::make_unique<TICMP>(std::move(loader))),
      channel_(std::make_shared<LookupChannel>(this)) {
    BindRelays();
}

TPing::~TPing() {
    try {
        AbortLookup();
    } catch (...) {
        // Too late to cancel: the completion is queued and goes with us.
        lookupHandle_ = 0;
    }
    channel_->Detach();
}

void TPing::BindRelays() {
    icmp_->OnDisplay = [this](TICMP& icmp, const QString& message) {
        if (OnDisplay) {
            OnDisplay(*this, icmp, message);
        }
    };
    icmp_->OnEchoRequest = [this](TICMP& icmp) {
        if (OnEchoRequest) {
            OnEchoRequest(*this, icmp);
        }
    };
    icmp_->OnEchoReply = [this](TICMP& icmp, int replyCount) {
        if (OnEchoReply) {
            OnEchoReply(*this, icmp, replyCount);
        }
    };
}

void TPing::LookupHost(const QString& host) {
    if (lookupHandle_ != 0) {
        channel_->Cancel(lookupHandle_);  // its completion turns stale; no event
        lookupHandle_ = 0;
    }
    lookupResult_.clear();

    const QByteArray name = host.toUtf8();
    const std::uint32_t dotted = net::InetAddr(name.toStdString());
    if (dotted != net::kInaddrNone) {
        lookupResult_ = QString::fromStdString(net::InetNtoa(dotted));
        FireLookupDone(0);
        return;
    }

    const std::uint64_t handle = NextLookupHandle();
    channel_->SetPending(handle);
    try {
        std::thread([channel = channel_, handle, text = name.toStdString()] {
            int error = 0;
            const auto entry = net::GetHostByName(text, &error);
            const bool found = entry && !entry->addresses.empty();
            channel->Deliver(handle, found ? 0 : (error != 0 ? error : net::kHostNotFound),
                             found ? entry->addresses.front() : 0);
        }).detach();
    } catch (const std::system_error& failure) {
        channel_->Cancel(handle);
        throw std::runtime_error(
            QString::asprintf(kLookupStartFailedFormat, name.constData(), failure.code().value())
                .toStdString());
    }
    lookupHandle_ = handle;
}

void TPing::AbortLookup() {
    if (lookupHandle_ == 0) {
        return;
    }
    if (!channel_->Cancel(lookupHandle_)) {
        throw std::runtime_error(
            QString::asprintf(kLookupCancelFailedFormat, EALREADY).toStdString());
    }
    lookupHandle_ = 0;
    FireLookupDone(kLookupAborted);
}

std::uint64_t TPing::LookupsDelivered() const {
    return channel_->Delivered();
}

void TPing::CompleteLookup(std::uint64_t handle, int error, std::uint32_t address) {
    if (handle == 0 || handle != lookupHandle_) {
        return;  // cancelled or superseded
    }
    lookupHandle_ = 0;
    channel_->SetPending(0);
    if (error == 0) {
        lookupResult_ = QString::fromStdString(net::InetNtoa(address));
    }
    FireLookupDone(static_cast<std::uint16_t>(error));
}

void TPing::FireLookupDone(std::uint16_t error) {
    if (OnDnsLookupDone) {
        OnDnsLookupDone(*this, error);
    }
}

}  // namespace vantor::icmp
