#pragma once

// Wake-on-LAN: the magic packet a sleeping network card wakes up for, sent as
// a UDP broadcast, which needs no privilege.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "net/NeighbourTable.h"

namespace vantor::net {

// The port sleeping cards are usually told to listen on ("discard").
inline constexpr std::uint16_t kWakeOnLanPort = 9;

// Six bytes 0xFF, then the hardware address sixteen times.
using MagicPacket = std::array<std::uint8_t, 6 + 16 * 6>;
[[nodiscard]] MagicPacket MagicPacketFor(const HardwareAddress& hardware);

// Sends the packet to the port of each broadcast address (network order).
// Returns what went wrong, naming the address, for the first one that
// refused it; empty when every send went out.
[[nodiscard]] std::string SendMagicPacket(const HardwareAddress& hardware,
                                          const std::vector<std::uint32_t>& broadcasts,
                                          std::uint16_t port = kWakeOnLanPort);

}  // namespace vantor::net
