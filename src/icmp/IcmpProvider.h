#pragma once

// The "ICMP library" behind the echo requester: a library that is loaded at
// run time and offers three entries (create an echo handle, send one echo,
// close the handle). The requester loads it through an IcmpLoader, so that a
// loader may fail to start the sockets, fail to load the library or miss an
// entry, exactly as a real library on disk could. The real library lives in
// SocketIcmp.h; tests install other loaders with ScopedIcmpLoader.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantor::icmp {

// Largest echo data an IPv4 datagram carries: 65535 - 20 (IP) - 8 (ICMP).
inline constexpr int kMaxEchoDataSize = 65507;

using EchoHandle = std::intptr_t;
inline constexpr EchoHandle kInvalidEchoHandle = -1;

// Names under which the three entries are looked up.
inline constexpr std::string_view kCreateEntry = "IcmpCreateFile";
inline constexpr std::string_view kCloseEntry = "IcmpCloseHandle";
inline constexpr std::string_view kSendEntry = "IcmpSendEcho";

// Options of the request's IP header.
struct IpOptionInformation {
    std::uint8_t ttl = 64;
    std::uint8_t tos = 0;
    std::uint8_t flags = 0;  // kIpFlagDontFragment or 0
    std::uint8_t optionsSize = 0;

    friend bool operator==(const IpOptionInformation&, const IpOptionInformation&) = default;
};

// IP header flag bit that asks for the don't-fragment flag.
inline constexpr std::uint8_t kIpFlagDontFragment = 0x02;

// The reply record: what came back for one echo. All zeros when nothing was
// received and nothing was sent; otherwise status holds the outcome code
// (IcmpStatus.h) even when no reply arrived.
struct EchoReply {
    std::uint32_t address = 0;  // replying host, network order
    std::uint32_t status = 0;
    std::uint32_t roundTripTime = 0;  // milliseconds
    std::uint16_t dataSize = 0;       // echoed data bytes received
    std::uint16_t reserved = 0;
    IpOptionInformation options{0, 0, 0, 0};  // of the reply's IP header

    friend bool operator==(const EchoReply&, const EchoReply&) = default;
};

struct EchoRequest {
    std::uint32_t destination = 0;  // network order
    std::span<const std::uint8_t> data;
    IpOptionInformation options;
    std::uint32_t timeoutMs = 0;
    // A descriptor that turns readable when the caller wants the wait cut
    // short (a stopped scan); -1 for none. The echo then ends as timed out.
    int wakeFd = -1;
};

struct EchoResult {
    std::uint32_t count = 0;  // replies received: 0 or 1
    int lastError = 0;        // the library's last error after the call
    EchoReply reply;
    std::vector<std::uint8_t> data;  // the echoed data of the reply
};

// Many echoes in flight on one echo handle: a send that does not wait, and
// the answers read as they come, told apart by their sequence numbers. Used by
// one thread at a time, like the handle.
class EchoPipe {
public:
    using Clock = std::chrono::steady_clock;
    enum class Sent {
        Ok,
        // The kernel has no room now (a full send buffer or neighbour table):
        // the same echo may be posted again later.
        Refused,
        Failed,
    };
    // The target (network order) of the echo with that sequence while it is
    // still awaited; nothing once it was answered or given up.
    using TargetOf = std::function<std::optional<std::uint32_t>(std::uint16_t sequence)>;
    // An answer to an awaited echo: an echo reply (kIpSuccess) or an ICMP error.
    using Answered = std::function<void(std::uint16_t sequence, int status)>;

    virtual ~EchoPipe() = default;

    // Room in the receive buffer for the answers of that many echoes.
    virtual void ReserveRoom(int inFlight) = 0;
    // Sends one echo to request.destination; *sequence gets its number.
    // request.timeoutMs and request.wakeFd are not used.
    virtual Sent Post(const EchoRequest& request, std::uint16_t* sequence) = 0;
    // Waits until an answer may be read or until; false when wakeFd turned
    // readable first.
    virtual bool Wait(Clock::time_point until, int wakeFd) = 0;
    // Reads every answer queued now and reports those to awaited echoes.
    virtual void TakeAnswers(const TargetOf& targetOf, const Answered& answered) = 0;
};

// A loaded ICMP library. One instance serves one requester on one thread at a
// time; its handles are valid only with the instance that made them.
class IcmpProvider {
public:
    virtual ~IcmpProvider() = default;

    // Whether the library exports an entry of that name.
    [[nodiscard]] virtual bool HasEntry(std::string_view name) const;

    // kInvalidEchoHandle when no echo handle can be made.
    virtual EchoHandle CreateFile() = 0;
    // The errno of the last CreateFile that failed; 0 when unknown.
    [[nodiscard]] virtual int LastCreateError() const { return 0; }
    virtual void CloseHandle(EchoHandle handle) = 0;
    // Sends one echo and waits up to request.timeoutMs for its answer.
    // Returns result.count.
    virtual std::uint32_t SendEcho(EchoHandle handle, const EchoRequest& request,
                                   EchoResult& result) = 0;
    // The handle's pipe for many echoes in flight; nothing when the library
    // sends one echo at a time only. Valid while the handle is open.
    virtual EchoPipe* Pipe(EchoHandle /*handle*/) { return nullptr; }
};

class IcmpLoader {
public:
    virtual ~IcmpLoader() = default;

    // The sockets start-up that precedes loading; each true is paired with
    // one StopSockets.
    virtual bool StartSockets() { return true; }
    virtual void StopSockets() {}
    // Loads one instance of the library; nothing when it cannot be loaded.
    virtual std::unique_ptr<IcmpProvider> Load() = 0;
};

// The loader new requesters use: the one installed last by a ScopedIcmpLoader,
// otherwise the real socket library.
std::shared_ptr<IcmpLoader> CurrentIcmpLoader();

// Installs a loader for the requesters created during its lifetime and puts
// the previous one back when it goes.
class ScopedIcmpLoader {
public:
    explicit ScopedIcmpLoader(std::shared_ptr<IcmpLoader> loader);
    ~ScopedIcmpLoader();
    ScopedIcmpLoader(const ScopedIcmpLoader&) = delete;
    ScopedIcmpLoader& operator=(const ScopedIcmpLoader&) = delete;

private:
    std::shared_ptr<IcmpLoader> previous_;
};

}  // namespace vantor::icmp
