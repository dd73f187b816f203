#pragma once

// The local network adapters, as far as the scanner needs them: the subnet
// mask of the first adapter (which decides whether a host is on the local
// subnet) and the local IPv4 address that seeds the scan range.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantor::platform {

struct AdapterMask {
    QString text;                // dotted, e.g. "255.255.255.0"
    std::uint32_t networkOrder;  // the same mask as inet_addr gives it
};

// The IPv4 mask of the first interface that is up, is not loopback and has an
// IPv4 address; with no such interface, the loopback's mask. Nothing when the
// interface list cannot be read or holds no IPv4 address at all; *error then
// gets the errno value (0 when the list was read but held no address).
std::optional<AdapterMask> FirstAdapterMask(int* error = nullptr);

// An IPv4 subnet, both parts in network order.
struct Subnet {
    std::uint32_t network = 0;
    std::uint32_t mask = 0;

    [[nodiscard]] bool Holds(std::uint32_t address) const { return (address & mask) == network; }
};

// The subnets of every interface that is up and not loopback: the addresses
// the kernel reaches directly, after resolving them by ARP. Empty when the
// interface list cannot be read.
std::vector<Subnet> OnLinkSubnets();

// One IPv4 address of an interface that is up and not loopback. The numbers
// are in host order (the first octet the most significant), as the scan
// engine numbers addresses.
struct InterfaceAddress {
    QString name;  // "eth0"
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
};

// Every IPv4 address of the interfaces that are up and not loopback, in the
// kernel's order, so the first is the first adapter's. An address without a
// mask counts with a host mask. Empty when the interface list cannot be read.
std::vector<InterfaceAddress> UpInterfaceAddresses();

// The dotted IPv4 address of the first interface that is up, is not loopback
// and has one; empty when there is none.
QString FirstAdapterAddress();

// The local host's IPv4 address in dotted form: the first address its host
// name resolves to, unless that is a loopback address (Debian maps the host
// name to 127.0.1.1), in which case the first adapter's address is preferred
// and the loopback address kept only when no adapter has one. Empty when
// nothing is found. Blocks for as long as the resolver takes.
QString LocalIPv4();

}  // namespace vantor::platform
