#include "SameSubnet.h"

#include "net/Sockets.h"
#include "platform/Adapters.h"

namespace vantor::hostinfo {

MaskSource SystemMaskSource() {
    return []() -> std::optional<std::uint32_t> {
        if (const auto mask = platform::FirstAdapterMask()) {
            return mask->networkOrder;
        }
        return std::nullopt;
    };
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
