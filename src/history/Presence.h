#pragma once

// When a device answered and when it did not, from the saved scans.

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/Devices.h"
#include "history/Fault.h"

struct sqlite3;

namespace vantor::history {

// One saved scan that looked for the device.
struct Sighting {
    QDateTime startedAt;
    std::optional<std::uint32_t> answeredAt;  // none: it did not answer
};

// The saved scans, oldest first, in which the device answered (and where),
// and those that had a row of its last address without it answering there.
// A device keyed by its hardware address is found at any address; one keyed
// by its IPv4 address at that address alone.
// Scans of the site alone: another site's addresses are another network.
Fault ReadPresence(sqlite3* handle, const QString& site, const Device& device,
                   std::vector<Sighting>* sightings);

}  // namespace vantor::history
