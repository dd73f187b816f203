#pragma once

// Wake Up: a Wake-on-LAN packet for a device's hardware address, broadcast on
// the local subnet its IPv4 address is on, or on every local subnet when
// none holds it or no address is known. Shared by the window's row menu and
// the command line's --wake.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Adapters.h"

namespace vantor::app {

// The broadcast addresses (network order) the packet goes to: the subnet
// holding address, else every subnet with room for a broadcast address, else
// the limited broadcast 255.255.255.255.
[[nodiscard]] std::vector<std::uint32_t> WakeBroadcasts(
    std::optional<std::uint32_t> address, const std::vector<platform::Subnet>& subnets);

struct WakeOutcome {
    bool sent = false;
    QString message;  // what was sent where, or why nothing was
};

// hardware: "AA-BB-CC-DD-EE-FF" or with colons; address: dotted IPv4 or
// empty. A text that is no device's hardware address (all zeros, a group
// address, N/A) sends nothing.
WakeOutcome WakeDevice(const QString& hardware, const QString& address,
                       const std::vector<platform::Subnet>& subnets = platform::OnLinkSubnets());

}  // namespace vantor::app
