#include "app/WakeUp.h"

#include <arpa/inet.h>

#include <QStringList>

#include "history/Devices.h"
#include "net/Sockets.h"
#include "net/WakeOnLan.h"

namespace vantor::app {
namespace {

// A /31 or /32 has no broadcast address of its own.
bool HasBroadcast(const platform::Subnet& subnet) {
    return (ntohl(subnet.mask) & 0x3u) == 0;
}

std::uint32_t BroadcastOf(const platform::Subnet& subnet) {
    return subnet.network | ~subnet.mask;
}

}  // namespace

std::vector<std::uint32_t> WakeBroadcasts(std::optional<std::uint32_t> address,
                                          const std::vector<platform::Subnet>& subnets) {
    std::vector<std::uint32_t> broadcasts;
    for (const platform::Subnet& subnet : subnets) {
        if (HasBroadcast(subnet) && address && subnet.Holds(*address)) {
            return {BroadcastOf(subnet)};
        }
    }
    for (const platform::Subnet& subnet : subnets) {
        const std::uint32_t broadcast = BroadcastOf(subnet);
        if (HasBroadcast(subnet) &&
            std::find(broadcasts.begin(), broadcasts.end(), broadcast) == broadcasts.end()) {
            broadcasts.push_back(broadcast);
        }
    }
    if (broadcasts.empty()) {
        broadcasts.push_back(net::kInaddrNone);
    }
    return broadcasts;
}

WakeOutcome WakeDevice(const QString& hardware, const QString& address,
                       const std::vector<platform::Subnet>& subnets) {
    const std::optional<QString> key = history::HardwareKeyOf(hardware);
    const auto bytes = key ? net::ParseHardwareAddress(*key) : std::nullopt;
    if (!bytes) {
        return {false, QStringLiteral("\"%1\" is no device's hardware address").arg(hardware)};
    }
    std::optional<std::uint32_t> networkOrder;
    if (const auto hostOrder = history::Ipv4Of(address)) {
        networkOrder = htonl(*hostOrder);
    }
    const std::vector<std::uint32_t> broadcasts = WakeBroadcasts(networkOrder, subnets);
    const std::string failure = net::SendMagicPacket(*bytes, broadcasts);
    if (!failure.empty()) {
        return {false,
                QStringLiteral("Cannot wake %1: %2").arg(*key, QString::fromStdString(failure))};
    }
    QStringList to;
    for (const std::uint32_t broadcast : broadcasts) {
        to << QString::fromStdString(net::InetNtoa(broadcast));
    }
    return {true, QStringLiteral("Wake-on-LAN packet for %1 sent to %2, UDP port %3")
                      .arg(*key, to.join(QStringLiteral(", ")))
                      .arg(net::kWakeOnLanPort)};
}

}  // namespace vantor::app
