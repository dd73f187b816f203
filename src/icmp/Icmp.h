#pragma once

// TICMP: sends one ICMP echo request to one host and waits for the answer,
// through the ICMP library (IcmpProvider.h) it loads when it is made.
//
// A requester is used by one thread at a time; SendEcho blocks that thread
// for up to Timeout milliseconds and runs the notifications on it.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "IcmpProvider.h"

namespace vantor::icmp {

// Start-up failure of a requester; what() is one of the fixed texts below.
class TICMPException : public std::runtime_error {
public:
    explicit TICMPException(const QString& message) : std::runtime_error(message.toStdString()) {}
    [[nodiscard]] QString Message() const { return QString::fromUtf8(what()); }
};

inline constexpr const char* kSocketsStartFailedText = "Error initialising Winsock";
inline constexpr const char* kLibraryLoadFailedText = "Unable to register icmp.dll";
inline constexpr const char* kEntriesMissingText = "Error loading dll functions";
inline constexpr const char* kNoPingHandleText = "Unable to get ping handle";
// The echo handle could not be made because the process has no descriptors
// left: not a matter of ICMP permissions.
inline constexpr const char* kTooManyOpenFilesText = "Too many open files";
inline constexpr const char* kUnableToResolveText = "Unable to resolve ";
inline constexpr const char* kInvalidHostText = "Invalid host address";

class TICMP {
public:
    using DisplaySlot = std::function<void(TICMP& sender, const QString& message)>;
    using EchoRequestSlot = std::function<void(TICMP& sender)>;
    using EchoReplySlot = std::function<void(TICMP& sender, int replyCount)>;

    // Loads the ICMP library through CurrentIcmpLoader(), or through loader.
    // Throws TICMPException with one of the four start-up texts, or with
    // kTooManyOpenFilesText when the process is out of descriptors.
    TICMP();
    explicit TICMP(std::shared_ptr<IcmpLoader> loader);
    ~TICMP();
    TICMP(const TICMP&) = delete;
    TICMP& operator=(const TICMP&) = delete;

    [[nodiscard]] const QString& Address() const { return address_; }
    // A text other than the current one (compared exactly) is resolved again
    // at the next echo; the same text is not.
    void SetAddress(const QString& address);

    [[nodiscard]] int Size() const { return size_; }
    // 0 to kMaxEchoDataSize; an echo with a size outside fails with
    // kIpGeneralFailure and sends nothing.
    void SetSize(int size) { size_ = size; }
    [[nodiscard]] int Timeout() const { return timeout_; }
    void SetTimeout(int milliseconds) { timeout_ = milliseconds; }
    [[nodiscard]] int TTL() const { return ttl_; }
    void SetTTL(int ttl) { ttl_ = ttl; }  // low 8 bits are sent
    [[nodiscard]] int Flags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }  // low 8 bits; 0x2 = don't fragment
    // A descriptor that cuts a waiting SendEcho short when it turns readable
    // (EchoRequest::wakeFd); -1 for none. Not owned.
    void SetWakeFd(int fd) { wakeFd_ = fd; }

    // Resolves Address into TargetAddr; normally called by SendEcho.
    void ResolveAddress();

    // Sends one echo to Address and returns the number of replies (0 or 1).
    // Any answer counts, also an ICMP error whose status is not success.
    int SendEcho();

    // Many echoes in flight (EchoPipe): the library's pipe for this
    // requester's handle, or nothing when the library has none.
    [[nodiscard]] EchoPipe* Pipe();
    // An echo to destination (network order) with this requester's Size, TTL,
    // Flags, Timeout and wake descriptor; its data stays valid until Size
    // changes. Size outside 0..kMaxEchoDataSize sends no data.
    [[nodiscard]] EchoRequest RequestTo(std::uint32_t destination);

    [[nodiscard]] const EchoReply& LastReply() const { return lastReply_; }
    // The data echoed back by the last reply.
    [[nodiscard]] QByteArray LastReplyData() const;
    [[nodiscard]] const QString& ResolvedName() const { return resolvedName_; }
    [[nodiscard]] const QString& ResolvedIP() const { return resolvedIp_; }
    [[nodiscard]] std::uint32_t TargetAddr() const { return targetAddr_; }  // network order
    [[nodiscard]] int LastErrorCode() const { return lastErrorCode_; }
    [[nodiscard]] bool IsResolved() const { return isResolved_; }

    // Notification slots; an empty slot is skipped.
    DisplaySlot OnDisplay;
    EchoRequestSlot OnEchoRequest;
    EchoReplySlot OnEchoReply;

private:
    void Start();
    void Shutdown();
    void Display(const QString& message);

    std::shared_ptr<IcmpLoader> loader_;
    bool socketsStarted_ = false;
    std::unique_ptr<IcmpProvider> library_;
    EchoHandle echoHandle_ = kInvalidEchoHandle;

    EchoReply lastReply_;
    EchoResult result_;
    std::vector<std::uint8_t> data_;  // the request's data for the current Size
    QString address_;
    QString resolvedName_;
    QString resolvedIp_;
    std::uint32_t targetAddr_ = 0;
    int size_ = 56;
    int timeout_ = 4000;
    int ttl_ = 64;
    int flags_ = 0;
    int wakeFd_ = -1;
    int lastErrorCode_ = 0;
    bool isResolved_ = false;
};

}  // namespace vantor::icmp
