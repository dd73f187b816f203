#pragma once

// What changed between a baseline scan and the scan now.

#include <QString>
#include <functional>

#include "history/CompactHosts.h"
#include "history/Devices.h"
#include "history/Record.h"

namespace vantor::history {

// A name or hardware address that counts as known: not empty and not one of
// the window's texts for a missing value (N/A, N/S, the no-name text, the
// all-zero address of hosts that report none).
bool IsKnownValue(const QString& cell);

// Whether the inventory before a scan has a device of that key.
using SeenBefore = std::function<bool(const QString& key)>;

// Moved: a device (by hardware address) answers now at another address than
// in the baseline, and no longer at that one. New: answers now, did not
// answer at its address in the baseline, and seen (the inventory before this
// scan) does not have its device; back: the same, but seen has it. Gone:
// answered in the baseline, does not answer now and did not move. A stopped
// scan may not have reached every address, so it reports nothing gone.
// Changed: answers in both, and its host name or hardware address differs
// between two known values. nowKeys, when given, are the device keys of
// now's hosts, so that a save works them out once.
ScanChanges Compare(const ScanRecord* baseline, const ScanRecord& now, const SeenBefore& seen = {},
                    const DeviceKeys* nowKeys = nullptr);
// The same against a baseline held compactly.
ScanChanges Compare(const CompactScan& baseline, const ScanRecord& now, const SeenBefore& seen = {},
                    const DeviceKeys* nowKeys = nullptr);

// The changes without the hosts of devices marked known in devices.
ScanChanges WithoutKnownDevices(ScanChanges changes, const DeviceIndex& devices);

}  // namespace vantor::history
