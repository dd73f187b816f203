#pragma once

// A scan's result list and settings in the form the history keeps.

#include <QString>
#include <vector>

#include "engine/ResultRows.h"
#include "history/Record.h"

namespace vantor::history {

// Every row of the list. Rows whose address is not a dotted address are left out.
std::vector<SavedHost> HostsOf(const engine::ResultRows& rows);

// The hardware address a MAC cell names (from NetBIOS or the neighbour table),
// in the column's form: upper-case hex pairs joined by dashes. Empty for a
// missing value, for Samba's all-zero address and for a group (multicast or
// broadcast) address, none of which names a host.
QString SavedHardwareAddress(const QString& macCell);

// The options that shape results (time-outs, workers, ports, host information,
// dead hosts), as a JSON object, from the process's settings record.
QString CurrentSettingsJson();

}  // namespace vantor::history
