#include "history/HostDevices.h"

#include <QHostAddress>

namespace vantor::history {

QHash<std::uint32_t, HostDevice> HostDevicesOf(const std::vector<SavedHost>& hosts,
                                               const DeviceIndex& devices) {
    const DeviceKeys keys(hosts);
    QHash<std::uint32_t, HostDevice> found;
    found.reserve(static_cast<qsizetype>(hosts.size()));
    for (const SavedHost& host : hosts) {
        HostDevice device;
        // A host that did not answer has no key of this scan: its address stands for it.
        device.key =
            host.answered ? keys.Of(host.address).key : QHostAddress(host.address).toString();
        if (const auto known = devices.constFind(device.key); known != devices.cend()) {
            device.label = known->label;
            device.known = known->known;
        }
        found.insert(host.address, std::move(device));
    }
    return found;
}

}  // namespace vantor::history
