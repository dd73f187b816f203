#pragma once

// One UDP datagram as a test host received it: its bytes, and the address it
// was sent to (a broadcast address, for instance). The socket must have
// IP_PKTINFO on, as BoundSocketIn's have.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/Sockets.h"

namespace vantor::test {

struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::string destination;  // dotted
    std::string source;       // dotted
};

// The next datagram, or nothing when none comes within wait.
std::optional<Datagram> ReceiveDatagram(const net::Socket& socket, std::chrono::milliseconds wait);

// Sends bytes from a socket of its own to port of address (dotted) and gives
// the first datagram that comes back within wait, or nothing.
std::optional<Datagram> AskOnce(const std::string& address, std::uint16_t port,
                                const std::vector<std::uint8_t>& bytes,
                                std::chrono::milliseconds wait);

// What a Wake-on-LAN packet for the hardware address must hold, written out
// here on its own: six 0xFF, then the address sixteen times.
std::vector<std::uint8_t> ExpectedMagicPacket(const std::vector<std::uint8_t>& hardware);

}  // namespace vantor::test
