#pragma once

// A host's own name by a unicast mDNS reverse query (RFC 6762, section 5.5
// and 6.7: a one-shot query sent from an ordinary port straight to port 5353
// of the host, answered to that port with the query's ID). The question is
// the PTR record of d.c.b.a.in-addr.arpa; the answer is read with strict
// bounds: every name, label, pointer chain and record must lie within the
// datagram, and the answer must be for that question and that ID.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantor::hostinfo {

inline constexpr std::uint16_t kMdnsPort = 5353;
// Larger answers are not read (and a datagram cut to this size fails to parse).
inline constexpr std::size_t kMdnsAnswerBufferSize = 1500;

// The query for the PTR record of `address` (network order).
std::vector<std::uint8_t> MdnsReverseQuery(std::uint32_t address, std::uint16_t id);

// The host name an answer gives for `address`, without its final dot; nothing
// when the datagram is no valid answer to that query.
std::optional<QString> ParseMdnsReverseAnswer(std::span<const std::uint8_t> datagram,
                                              std::uint32_t address, std::uint16_t id);

}  // namespace vantor::hostinfo
