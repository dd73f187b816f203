#pragma once

// The kernel's IPv4 neighbour (ARP) table, read over rtnetlink in one dump.
// Every entry says which hardware address the kernel holds for an on-link
// address, in which state, and how long ago the kernel last confirmed that
// the host answered.

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantor::net {

using HardwareAddress = std::array<std::uint8_t, 6>;

struct NeighbourEntry {
    std::uint32_t address = 0;  // network order
    int interfaceIndex = 0;
    std::uint16_t state = 0;  // NUD_* bits
    std::optional<HardwareAddress> hardware;
    // Age of the last confirmation; nothing when the kernel gave none.
    std::optional<std::chrono::milliseconds> confirmedAgo;

    [[nodiscard]] bool IsReachable() const;
    // DELAY or PROBE: the kernel is about to confirm, or give up on, the host.
    [[nodiscard]] bool IsBeingVerified() const;
};

// One dump of the table; nothing when netlink cannot be opened or answers
// with an error. Bounded: at most kMaxNeighbourEntries are kept.
inline constexpr std::size_t kMaxNeighbourEntries = 1 << 20;
std::optional<std::vector<NeighbourEntry>> ReadNeighbourTable();

// Asks the kernel to treat the entry as STALE, so that the next packet to
// the host makes it confirm the host again. Needs CAP_NET_ADMIN; false when
// refused.
bool MarkNeighbourStale(const NeighbourEntry& entry);

// Upper case, dashes: 00-0C-29-3A-5B-7C.
[[nodiscard]] QString FormatHardwareAddress(const HardwareAddress& address);
// Reads that form back, hex digits in either case; nothing for any other text.
[[nodiscard]] std::optional<HardwareAddress> ParseHardwareAddress(const QString& text);

}  // namespace vantor::net
