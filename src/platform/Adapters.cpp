#include "Adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>

#include "net/Sockets.h"

namespace vantor::platform {
namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

bool HasIPv4(const ifaddrs* entry) {
    return entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET;
}

bool IsFirstAdapterCandidate(const ifaddrs* entry) {
    return HasIPv4(entry) && (entry->ifa_flags & IFF_UP) != 0 &&
           (entry->ifa_flags & IFF_LOOPBACK) == 0;
}

std::uint32_t AddressOf(const sockaddr* address) {
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

// The first entry that is an adapter by our rule; otherwise the first loopback
// entry with an IPv4 address when fallbackToLoopback is set.
const ifaddrs* FirstAdapter(const ifaddrs* list, bool fallbackToLoopback) {
    const ifaddrs* loopback = nullptr;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (IsFirstAdapterCandidate(entry)) {
            return entry;
        }
        if (loopback == nullptr && HasIPv4(entry) && (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            loopback = entry;
        }
    }
    return fallbackToLoopback ? loopback : nullptr;
}

IfAddrsList ReadInterfaces(int* error) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return nullptr;
    }
    return IfAddrsList(raw);
}

bool IsLoopback(std::uint32_t networkOrder) {
    return (ntohl(networkOrder) >> 24) == 127;
}

}  // namespace

std::optional<AdapterMask> FirstAdapterMask(int* error) {
    if (error != nullptr) {
        *error = 0;
    }
    const IfAddrsList list = ReadInterfaces(error);
    if (!list) {
        return std::nullopt;
    }
    const ifaddrs* adapter = FirstAdapter(list.get(), true);
    if (adapter == nullptr) {
        return std::nullopt;
    }
    // An address without a netmask (rare point-to-point set-ups) counts as a host mask.
    const std::uint32_t mask =
        adapter->ifa_netmask != nullptr ? AddressOf(adapter->ifa_netmask) : 0xFFFFFFFFu;
    return AdapterMask{QString::fromStdString(net::InetNtoa(mask)), mask};
}

std::vector<InterfaceAddress> UpInterfaceAddresses() {
    std::vector<InterfaceAddress> addresses;
    const IfAddrsList list = ReadInterfaces(nullptr);
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (IsFirstAdapterCandidate(entry)) {
            const std::uint32_t mask =
                entry->ifa_netmask != nullptr ? AddressOf(entry->ifa_netmask) : 0xFFFFFFFFu;
            addresses.push_back(InterfaceAddress{QString::fromLocal8Bit(entry->ifa_name),
                                                 ntohl(AddressOf(entry->ifa_addr)), ntohl(mask)});
        }
    }
    return addresses;
}

std::vector<Subnet> OnLinkSubnets() {
    std::vector<Subnet> subnets;
    for (const InterfaceAddress& entry : UpInterfaceAddresses()) {
        const std::uint32_t mask = htonl(entry.mask);
        subnets.push_back(Subnet{htonl(entry.address) & mask, mask});
    }
    return subnets;
}

QString FirstAdapterAddress() {
    const IfAddrsList list = ReadInterfaces(nullptr);
    const ifaddrs* adapter = list ? FirstAdapter(list.get(), false) : nullptr;
    if (adapter == nullptr) {
        return {};
    }
    return QString::fromStdString(net::InetNtoa(AddressOf(adapter->ifa_addr)));
}

QString LocalIPv4() {
    QString byName;
    const std::string hostName = net::GetHostName();
    if (!hostName.empty()) {
        if (const auto entry = net::GetHostByName(hostName); entry && !entry->addresses.empty()) {
            const std::uint32_t first = entry->addresses.front();
            byName = QString::fromStdString(net::InetNtoa(first));
            if (!IsLoopback(first)) {
                return byName;
            }
        }
    }
    const QString adapter = FirstAdapterAddress();
    return adapter.isEmpty() ? byName : adapter;
}

}  // namespace vantor::platform
