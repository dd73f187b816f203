#pragma once

// The subnets of the machine's own interfaces as scan ranges: what the
// window's interface choice offers and what --interface and --local scan.

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/Adapters.h"

namespace vantor::app {

// The widest block one interface gives: a wider subnet (a /8 of a large
// site) is narrowed to the /16 around the machine's own address, which is
// as much as a sweep covers in a reasonable time.
inline constexpr int kWidestLocalPrefix = 16;

struct LocalSubnet {
    QString interfaceName;
    std::uint32_t ownAddress = 0;  // host order, as the engine numbers addresses
    std::uint32_t network = 0;
    int prefix = 32;
    // The block scanned: the subnet, or the /16 around ownAddress when the
    // subnet is wider.
    std::uint32_t scannedNetwork = 0;
    int scannedPrefix = 32;
    // Its hosts, both ends included: below /31 without the network and
    // broadcast addresses, as fping -g and the command line's blocks count.
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    [[nodiscard]] bool Narrowed() const { return scannedPrefix != prefix; }
    // Whether the address lies in the block scanned.
    [[nodiscard]] bool Holds(std::uint32_t address) const;
    // "eth0 192.168.1.0/24"
    [[nodiscard]] QString Label() const;
    // "192.168.1.0/24"
    [[nodiscard]] QString SubnetText() const;
    // "10.20.0.0/16"
    [[nodiscard]] QString ScannedText() const;
    // What a narrowed subnet scans instead, for the user to read.
    [[nodiscard]] QString NarrowingNote() const;
};

LocalSubnet LocalSubnetOf(const platform::InterfaceAddress& address);

// The subnets of the interfaces that are up and not loopback, in the
// kernel's order.
std::vector<LocalSubnet> LocalSubnets();

}  // namespace vantor::app
