#pragma once

// ICMP echo packets on the wire: the request's data, the request itself, the
// kernel filter that keeps other sockets' traffic away from a raw socket, and
// the matching of what a socket reads against the echo it waits for.

#include <linux/filter.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantor::icmp {

// The fixed text laid into every request's data.
inline constexpr std::string_view kEchoText = "Vantor IP Scanner - echo request 0123456789AB";
static_assert(kEchoText.size() == 45);

inline constexpr std::uint8_t kIcmpEchoReply = 0;
inline constexpr std::uint8_t kIcmpEchoRequest = 8;
inline constexpr int kIcmpHeaderSize = 8;

// size bytes of echo data: the text's first min(size, 45) characters, then
// blanks. A negative size gives no data.
std::vector<std::uint8_t> EchoData(int size);

// Internet checksum (RFC 1071) of bytes.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

// An echo request (ICMP header and data) with its checksum into packet.
void BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                      std::span<const std::uint8_t> data, std::vector<std::uint8_t>& packet);

// The echo an answer must belong to.
struct EchoKey {
    std::uint32_t target = 0;  // network order
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    // Datagram sockets: the kernel owns the identifier and delivers only
    // the socket's own answers, so it is not compared.
    bool checkIdentifier = true;
};

struct MatchedAnswer {
    std::uint32_t from = 0;      // the answering host or router, network order
    std::uint16_t sequence = 0;  // of the echo answered
    int status = 0;              // IcmpStatus.h
    std::uint8_t ttl = 0;        // of the answer's IP header, when known
    std::uint8_t tos = 0;
    std::uint8_t ipFlags = 0;            // the answer's flag bits (0x2 don't fragment)
    std::span<const std::uint8_t> data;  // echoed data, inside the packet; empty for errors
};

// A packet as a raw ICMP socket reads it, IP header first: an echo reply
// from the target, or an ICMP error that quotes the echo sent to it.
std::optional<MatchedAnswer> MatchRawPacket(std::span<const std::uint8_t> packet,
                                            const EchoKey& key);

// An ICMP message as a datagram ICMP socket reads it (no IP header), sent by
// from.
std::optional<MatchedAnswer> MatchDatagramReply(std::span<const std::uint8_t> message,
                                                std::uint32_t from, const EchoKey& key);

// An ICMP error from a datagram socket's error queue: quoted is the echo as
// sent (ICMP header first), quotedDestination where it went, from the
// reporting host.
std::optional<MatchedAnswer> MatchDatagramError(std::span<const std::uint8_t> quoted,
                                                std::uint32_t quotedDestination, std::uint32_t from,
                                                std::uint8_t type, std::uint8_t code,
                                                const EchoKey& key);

// The sequence number of the echo an answer is about, read before the answer
// is matched: of an ICMP message or quoted echo request (ICMP header first),
// or of a packet as a raw socket reads it (the reply's own, or that of the
// request an ICMP error quotes). Nothing when the bytes hold none.
std::optional<std::uint16_t> IcmpHeaderSequence(std::span<const std::uint8_t> header);
std::optional<std::uint16_t> RawAnswerSequence(std::span<const std::uint8_t> packet);

// Classic BPF program for a raw ICMP socket that lets through only echo
// replies carrying identifier and ICMP errors quoting an echo request with
// it; everything else stays in the kernel.
std::vector<sock_filter> EchoFilterProgram(std::uint16_t identifier);

}  // namespace vantor::icmp
