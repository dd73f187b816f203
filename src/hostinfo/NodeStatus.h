#pragma once

// The NetBIOS node-status exchange (RFC 1002): the fixed request for the
// wildcard name and the reading of an answer into a row of the result list.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/ResultRows.h"

namespace vantor::hostinfo {

inline constexpr std::uint16_t kNetBiosNamePort = 137;

namespace detail {
constexpr std::array<std::uint8_t, 50> BuildNodeStatusRequest() {
    std::array<std::uint8_t, 50> packet{};
    packet[5] = 0x01;   // one question
    packet[12] = 0x20;  // name length 32
    packet[13] = 'C';   // '*' = 0x2A: 'A' + 2, 'A' + 10
    packet[14] = 'K';
    for (std::size_t i = 15; i < 45; ++i) {
        packet[i] = 'A';  // the 15 padding zero bytes
    }
    packet[47] = 0x21;  // type NBSTAT
    packet[49] = 0x01;  // class IN
    return packet;
}
}  // namespace detail

// Transaction 0, no flags, one question for "*" padded with zero bytes
// (first-level encoded), type NBSTAT, class IN.
inline constexpr std::array<std::uint8_t, 50> NodeStatusRequest = detail::BuildNodeStatusRequest();

// What one answer says about its host; a field stays empty when the answer
// does not tell it.
struct NodeStatusCells {
    std::optional<QString> workGroup;
    std::optional<QString> hostName;
    std::optional<QString> user;
    std::optional<QString> mac;

    [[nodiscard]] bool IsEmpty() const { return !workGroup && !hostName && !user && !mac; }
};

// Reads the name table of an answer. Only the given bytes are read, whatever
// the announced name count says: the entries that were received whole are
// used, and the MAC only when all six of its bytes were received.
NodeStatusCells ReadNodeStatus(std::span<const std::uint8_t> datagram);

// Fills the first row whose address is exactly `address` from one answer.
// An answer from an address without a row, or one that tells nothing, changes
// nothing. With holdZeroMac, an all-zero MAC (what Samba sends) is not
// written, since the kernel's neighbour table may know the real one; the
// result then tells that the answer held one.
bool ParseAnswer(engine::ResultRows& rows, std::span<const std::uint8_t> datagram,
                 const QString& address, bool holdZeroMac = false);

// "00-0C-29-3A-5B-7C".
QString FormatMac(std::span<const std::uint8_t, 6> unitId);

// A network-order IPv4 address as "%d.%d.%d.%d".
QString FormatSenderAddress(std::uint32_t networkOrder);

}  // namespace vantor::hostinfo
