#pragma once

// TPing: the ping component. It owns one echo requester (TICMP), forwards
// its properties into it, relays the requester's notifications as its own
// events and sends echoes synchronously. It can also resolve a host name in
// the background: the lookup runs on a thread of its own and its completion
// is delivered on the thread that owns the component (through its event
// loop), carrying the lookup's handle; a completion whose handle is no longer
// pending is ignored.
//
// Events are std::function slots, skipped when empty. The echo events run on
// the thread that calls SendEcho; OnDnsLookupDone runs on the component's
// thread.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "Icmp.h"

namespace vantor::icmp {

// Error code of a lookup ended by AbortLookup (an interrupted call).
inline constexpr std::uint16_t kLookupAborted = 10004;

inline constexpr const char* kLookupStartFailedFormat = "%s: can't start DNS lookup, error #%d";
inline constexpr const char* kLookupCancelFailedFormat = "WSACancelAsyncRequest failed, error #%d";

class TPing : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Address READ Address WRITE SetAddress)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Timeout READ Timeout WRITE SetTimeout)
    Q_PROPERTY(int TTL READ TTL WRITE SetTTL)
    Q_PROPERTY(int Flags READ Flags WRITE SetFlags)

public:
    using DisplayEvent = std::function<void(TPing& sender, TICMP& icmp, const QString& message)>;
    using EchoRequestEvent = std::function<void(TPing& sender, TICMP& icmp)>;
    using EchoReplyEvent = std::function<void(TPing& sender, TICMP& icmp, int replyCount)>;
    using DnsLookupDoneEvent = std::function<void(TPing& sender, std::uint16_t error)>;

    // Creates the requester through CurrentIcmpLoader() (or loader); its
    // TICMPException propagates and no component is made.
    explicit TPing(QObject* owner = nullptr);
    TPing(QObject* owner, std::shared_ptr<IcmpLoader> loader);
    // Aborts a pending lookup (firing OnDnsLookupDone with kLookupAborted).
    ~TPing() override;

    [[nodiscard]] QString Address() const { return icmp_->Address(); }
    void SetAddress(const QString& address) { icmp_->SetAddress(address); }
    [[nodiscard]] int Size() const { return icmp_->Size(); }
    void SetSize(int size) { icmp_->SetSize(size); }
    [[nodiscard]] int Timeout() const { return icmp_->Timeout(); }
    void SetTimeout(int milliseconds) { icmp_->SetTimeout(milliseconds); }
    [[nodiscard]] int TTL() const { return icmp_->TTL(); }
    void SetTTL(int ttl) { icmp_->SetTTL(ttl); }
    [[nodiscard]] int Flags() const { return icmp_->Flags(); }
    void SetFlags(int flags) { icmp_->SetFlags(flags); }
    // See TICMP::SetWakeFd.
    void SetWakeFd(int fd) { icmp_->SetWakeFd(fd); }

    [[nodiscard]] TICMP& Icmp() { return *icmp_; }

    // The requester's SendEcho: the reply count. Synchronous.
    int SendEcho() { return icmp_->SendEcho(); }

    // Starts resolving host. A pending lookup is cancelled silently first.
    // A dotted address completes at once (OnDnsLookupDone with 0 before this
    // returns); a name is looked up in the background. Throws
    // std::runtime_error ("<host>: can't start DNS lookup, error #<errno>")
    // when no lookup thread can be started.
    virtual void LookupHost(const QString& host);

    // Cancels the pending lookup and fires OnDnsLookupDone with
    // kLookupAborted. Throws std::runtime_error ("WSACancelAsyncRequest
    // failed, error #<EALREADY>") when the lookup has already finished and its
    // completion is on its way; the lookup then stays pending and completes.
    void AbortLookup();

    // Dotted address found by the last lookup; empty while none is known.
    [[nodiscard]] const QString& LookupResult() const { return lookupResult_; }
    // The pending lookup's handle; 0 when none is pending.
    [[nodiscard]] std::uint64_t LookupHandle() const { return lookupHandle_; }
    // Any thread: lookups whose completion has been queued for this
    // component so far, dispatched or not.
    [[nodiscard]] std::uint64_t LookupsDelivered() const;

    DisplayEvent OnDisplay;
    EchoRequestEvent OnEchoRequest;
    EchoReplyEvent OnEchoReply;
    DnsLookupDoneEvent OnDnsLookupDone;

private:
    class LookupChannel;

    void BindRelays();
    void CompleteLookup(std::uint64_t handle, int error, std::uint32_t address);
    void FireLookupDone(std::uint16_t error);

    std::unique_ptr<TICMP> icmp_;
    std::shared_ptr<LookupChannel> channel_;
    std::uint64_t lookupHandle_ = 0;
    QString lookupResult_;
};

}  // namespace vantor::icmp
