#pragma once

// One ICMP echo endpoint of the real ICMP library: a datagram ICMP socket
// (no privilege needed where net.ipv4.ping_group_range allows it) or a raw
// ICMP socket (CAP_NET_RAW) with a kernel filter on its own identifier.

#include <chrono>
#include <cstdint>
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

class EchoSocket {
public:
    // Nothing when the socket cannot be opened; then *error (if given) holds
    // the errno of the last attempt.
    static std::unique_ptr<EchoSocket> Open(SocketKind kind, int* error = nullptr);

    ~EchoSocket();
    EchoSocket(const EchoSocket&) = delete;
    EchoSocket& operator=(const EchoSocket&) = delete;

    [[nodiscard]] bool IsRaw() const { return raw_; }

    // Sends one echo and waits up to request.timeoutMs for its reply or for
    // an ICMP error about it. Fills result and returns result.count.
    std::uint32_t Echo(const EchoRequest& request, EchoResult& result);

private:
    using Clock = std::chrono::steady_clock;

    EchoSocket(net::Socket socket, bool raw, std::uint16_t identifier);

    bool ApplyOptions(const IpOptionInformation& options);
    bool Send(const sockaddr_in& destination);
    std::optional<MatchedAnswer> AwaitAnswer(const EchoKey& key, Clock::time_point deadline,
                                             std::size_t expectedData, int wakeFd);
    std::optional<MatchedAnswer> ReadPending(const EchoKey& key);
    std::optional<MatchedAnswer> ReadErrorQueue(const EchoKey& key);

    net::Socket socket_;
    bool raw_;
    std::uint16_t identifier_;  // raw sockets: ours, reserved for the process
    std::uint16_t sequence_ = 0;
    int ttl_ = -1;
    int dontFragment_ = -1;
    std::optional<std::uint32_t> connectedTo_;  // raw sockets: the current target
    std::vector<std::uint8_t> packet_;
    std::vector<std::uint8_t> buffer_;
    bool truncated_ = false;  // the last packet read did not fit buffer_
};

}  // namespace vantor::icmp
