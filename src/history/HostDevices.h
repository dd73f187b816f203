#pragma once

// Which device each row of a scan is, and what the user has said of it: the
// label and known mark that the scan's outputs and the window show beside
// the row.

#include <QHash>
#include <QString>
#include <cstdint>
#include <vector>

#include "history/Devices.h"
#include "history/Record.h"

namespace vantor::history {

struct HostDevice {
    QString key;  // the device's key in the inventory
    QString label;
    bool known = false;
};

// By address, for every host of the scan: an answering host is the device
// its key in this scan names (DeviceKeys); a host that did not answer is
// the device of its address. Devices missing from `devices` have no label
// and are not known.
QHash<std::uint32_t, HostDevice> HostDevicesOf(const std::vector<SavedHost>& hosts,
                                               const DeviceIndex& devices);

}  // namespace vantor::history
