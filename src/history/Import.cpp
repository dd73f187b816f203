#include "history/Import.h"

#include <algorithm>

#include "settings/Global.h"

namespace vantor::history {
namespace {

// The marks of every marked device, as edits of the device its key names.
std::vector<std::pair<QString, DeviceEdit>> MarksOf(const DeviceIndex& devices) {
    QStringList keys = devices.keys();
    keys.sort();  // the same order on every run
    std::vector<std::pair<QString, DeviceEdit>> edits;
    for (const QString& key : keys) {
        const Device& device = devices[key];
        edits.push_back({key, {device.label, device.notes, device.known}});
    }
    return edits;
}

}  // namespace

Fault ImportHistory(Database& from, Database& to, ImportCount* count) {
    Fault fault;
    const auto fromFault = [count](Fault sourceFault) {
        count->faultInSource = true;
        return sourceFault;
    };
    std::vector<ScanSummary> scans = from.List(&fault);
    if (fault) {
        return fromFault(fault);
    }
    // Oldest first: the inventory's first and last sightings follow the scans.
    std::reverse(scans.begin(), scans.end());
    // Every scan of the local history is kept, however many the store keeps
    // of later saves.
    to.SetKeptScans(settings::kMaxHistoryScans);
    for (const ScanSummary& scan : scans) {
        const bool there = to.HasScan(scan.uid, &fault);
        if (fault) {
            return fault;
        }
        if (there) {
            ++count->alreadyThere;
            continue;
        }
        std::optional<ScanRecord> record = from.Load(scan.id, &fault);
        if (!record) {
            return fromFault(fault);
        }
        record->unsent = false;  // it is in the shared history now
        if (Fault saveFault = to.Save(*record)) {
            return saveFault;
        }
        if (Fault countFault = to.SetCounts(record->id, scan.newCount, scan.goneCount)) {
            return countFault;
        }
        ++count->copied;
    }
    DeviceIndex marked;
    if (Fault markFault = from.MarkedDevices(&marked)) {
        return fromFault(markFault);
    }
    count->markedDevices = static_cast<int>(marked.size());
    return marked.isEmpty() ? Fault{} : to.EditDevices(MarksOf(marked));
}

}  // namespace vantor::history
