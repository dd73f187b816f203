#include "history/HostDevices.h"

#include <QHostAddress>

namespace vantor::history {

QHash<std::uint32_t, HostDevice> HostDevicesOf(const std::vector<SavedHost>& hosts,
                                               const DeviceIndex& devices) {
    const QHash<std::uint32_t, DeviceKey> keys = DeviceKeysOf(hosts);
    QHash<std::uint32_t, HostDevice> found;
    found.reserve(static_cast<qsizetype>(hosts.size()));
    for (const SavedHost& host : hosts) {
        const auto key = keys.constFind(host.address);
        HostDevice device;
        device.key = key != keys.cend() ? key->key : QHostAddress(host.address).toString();
        if (const auto known = devices.constFind(device.key); known != devices.cend()) {
            device.label = known->label;
            device.known = known->known;
        }
        found.insert(host.address, std::move(device));
    }
    return found;
}

}  // namespace vantor::history
