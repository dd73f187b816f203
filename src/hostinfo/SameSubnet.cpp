#include "SameSubnet.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "net/Sockets.h"

namespace vantor::hostinfo {
namespace {

// The first interface that is up, not loopback and has an IPv4 address;
// without one, the loopback's mask.
std::optional<std::uint32_t> FirstAdapterMask() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> adapter;
    std::optional<std::uint32_t> loopback;
    for (const ifaddrs* item = list; item != nullptr && !adapter; item = item->ifa_next) {
        if (item->ifa_addr == nullptr || item->ifa_netmask == nullptr ||
            item->ifa_addr->sa_family != AF_INET || (item->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        const auto mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
        if ((item->ifa_flags & IFF_LOOPBACK) != 0) {
            loopback = loopback.value_or(mask);
        } else {
            adapter = mask;
        }
    }
    freeifaddrs(list);
    return adapter ? adapter : loopback;
}

}  // namespace

MaskSource SystemMaskSource() {
    return FirstAdapterMask;
}

bool SameSubnet(const QString& local, const QString& address, const MaskSource& mask) {
    const std::optional<std::uint32_t> m = mask ? mask() : std::nullopt;
    if (!m) {
        return false;
    }
    const std::uint32_t l = net::InetAddr(local.toStdString());
    const std::uint32_t a = net::InetAddr(address.toStdString());
    return (a & *m) == (l & *m);
}

}  // namespace vantor::hostinfo
