#pragma once

// One ICMP echo endpoint of the real ICMP library: a datagram ICMP socket
// (no privilege needed where net.ipv4.ping_group_range allows it) or a raw
// ICMP socket (CAP_NET_RAW) with a kernel filter on its own identifier. Both
// stay unconnected, so that one socket can await echoes to many targets.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "EchoPacket.h"
#include "IcmpProvider.h"
#include "net/Sockets.h"

struct sockaddr_in;

namespace vantor::icmp {

enum class SocketKind {
    Automatic,  // datagram first, raw when datagram sockets are refused
    Datagram,
    Raw,
};

class EchoSocket final : public EchoPipe {
public:
    // Nothing when the socket cannot be opened; then *error (if given) holds
    // the errno of the last attempt.
    static std::unique_ptr<EchoSocket> Open(SocketKind kind, int* error = nullptr);

    ~EchoSocket() override;
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;

    [[nodiscard]] bool IsRaw() const { return raw_; }

    // Sends one echo and waits up to request.timeoutMs for its reply or for
    // an ICMP error about it. Fills result and returns result.count.
    std::uint32_t Echo(const EchoRequest& request, EchoResult& result);

    // EchoPipe: many echoes in flight.
    void ReserveRoom(int inFlight) override;
    Sent Post(const EchoRequest& request, std::uint16_t* sequence) override;
    bool Wait(Clock::time_point until, int wakeFd) override;
    void TakeAnswers(const TargetOf& targetOf, const Answered& answered) override;

private:
    // The echo an answer with that sequence number must belong to, if any.
    using KeyOf = std::function<std::optional<EchoKey>(std::uint16_t sequence)>;

    EchoSocket(net::Socket socket, bool raw, std::uint16_t identifier);

    bool ApplyOptions(const IpOptionInformation& options);
    // Builds the echo with that sequence number into packet_ and applies its
    // options; false when the request cannot be sent at all.
    bool Prepare(const EchoRequest& request, std::uint16_t sequence, sockaddr_in& destination);
    bool Send(const sockaddr_in& destination);
    // Send, tried again while the kernel refuses it for want of room, until
    // the deadline or until wakeFd turns readable (errno then tells why).
    bool SendWithinDeadline(const sockaddr_in& destination, Clock::time_point deadline, int wakeFd);
    void SizeReadBuffer(std::size_t expectedData);
    // Readable (true), or the deadline passed or wakeFd turned readable (false).
    bool WaitReadable(Clock::time_point deadline, int wakeFd, bool* woken);
    std::optional<MatchedAnswer> AwaitAnswer(const EchoKey& key, Clock::time_point deadline,
                                             int wakeFd);
    // The next answer of the queue that keyOf claims; nothing when none is left.
    std::optional<MatchedAnswer> ReadPending(const KeyOf& keyOf);
    std::optional<MatchedAnswer> ReadErrorQueue(const KeyOf& keyOf);

    net::Socket socket_;
    bool raw_;
    std::uint16_t identifier_;  // raw sockets: ours, reserved for the process
    std::uint16_t sequence_ = 0;
    int ttl_ = -1;
    int dontFragment_ = -1;
    std::vector<std::uint8_t> packet_;
    std::vector<std::uint8_t> buffer_;
    bool truncated_ = false;  // the last packet read did not fit buffer_
};

}  // namespace vantor::icmp
