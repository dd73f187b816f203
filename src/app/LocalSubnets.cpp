#include "app/LocalSubnets.h"

#include <algorithm>
#include <bit>

#include "engine/IpAddress.h"

namespace vantor::app {
namespace {

// Leading one bits of the mask; a mask with holes counts up to its first hole.
int PrefixOf(std::uint32_t mask) {
    return std::countl_one(mask);
}

std::uint32_t MaskOf(int prefix) {
    return prefix == 0 ? 0u : ~std::uint32_t{0} << (32 - prefix);
}

QString BlockText(std::uint32_t network, int prefix) {
    return engine::IntToIP(network) + u'/' + QString::number(prefix);
}

}  // namespace

LocalSubnet LocalSubnetOf(const platform::InterfaceAddress& address) {
    LocalSubnet subnet;
    subnet.interfaceName = address.name;
    subnet.ownAddress = address.address;
    subnet.prefix = PrefixOf(address.mask);
    subnet.network = address.address & MaskOf(subnet.prefix);
    subnet.scannedPrefix = std::max(subnet.prefix, kWidestLocalPrefix);
    subnet.scannedNetwork = address.address & MaskOf(subnet.scannedPrefix);
    subnet.first = subnet.scannedNetwork;
    subnet.last = subnet.scannedNetwork | ~MaskOf(subnet.scannedPrefix);
    if (subnet.scannedPrefix < 31) {
        ++subnet.first;
        --subnet.last;
    }
    return subnet;
}

std::vector<LocalSubnet> LocalSubnets() {
    std::vector<LocalSubnet> subnets;
    for (const platform::InterfaceAddress& address : platform::UpInterfaceAddresses()) {
        subnets.push_back(LocalSubnetOf(address));
    }
    return subnets;
}

bool LocalSubnet::Holds(std::uint32_t address) const {
    return (address & MaskOf(scannedPrefix)) == scannedNetwork;
}

QString LocalSubnet::Label() const {
    return interfaceName + u' ' + SubnetText();
}

QString LocalSubnet::SubnetText() const {
    return BlockText(network, prefix);
}

QString LocalSubnet::ScannedText() const {
    return BlockText(scannedNetwork, scannedPrefix);
}

QString LocalSubnet::NarrowingNote() const {
    return QStringLiteral("%1 is wider than a /%2: scanning %3, around this machine's %4")
        .arg(Label(), QString::number(kWidestLocalPrefix), ScannedText(),
             engine::IntToIP(ownAddress));
}

}  // namespace vantor::app
