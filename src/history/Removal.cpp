#include "history/Removal.h"

#include <QSet>
#include <algorithm>

#include "history/Changes.h"

namespace vantor::history {
namespace {

// The scans whose baseline is one of the removed complete scans: those after
// it with the same targets, up to and including the next complete scan kept.
std::vector<qint64> ScansLosingBaseline(std::vector<ScanSummary> scans,
                                        const QSet<qint64>& removed) {
    std::sort(scans.begin(), scans.end(),
              [](const ScanSummary& a, const ScanSummary& b) { return a.id < b.id; });
    std::vector<qint64> losing;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (!removed.contains(scans[i].id) || scans[i].partial) {
            continue;
        }
        for (std::size_t later = i + 1; later < scans.size(); ++later) {
            const ScanSummary& scan = scans[later];
            if (scan.targetKey != scans[i].targetKey || scan.site != scans[i].site ||
                removed.contains(scan.id)) {
                continue;
            }
            losing.push_back(scan.id);
            if (!scan.partial) {
                break;
            }
        }
    }
    std::sort(losing.begin(), losing.end());
    losing.erase(std::unique(losing.begin(), losing.end()), losing.end());
    return losing;
}

Fault Recount(Database& db, qint64 id) {
    Fault fault;
    const auto scan = db.Load(id, &fault);
    if (!scan) {
        return fault;
    }
    const auto baseline = db.Baseline(scan->site, scan->targetKey, id, &fault);
    if (fault) {
        return fault;
    }
    return db.SetChangeCounts(id, Compare(baseline ? &*baseline : nullptr, *scan));
}

}  // namespace

Fault RemoveScans(Database& db, const std::vector<qint64>& ids) {
    Fault fault;
    const std::vector<ScanSummary> scans = db.List(&fault);
    if (fault) {
        return fault;
    }
    const QSet<qint64> removed(ids.begin(), ids.end());
    for (const qint64 id : ids) {
        if (Fault removeFault = db.Remove(id)) {
            return removeFault;
        }
    }
    for (const qint64 id : ScansLosingBaseline(scans, removed)) {
        if (Fault recountFault = Recount(db, id)) {
            return recountFault;
        }
    }
    return {};
}

}  // namespace vantor::history
