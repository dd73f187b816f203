#include "history/Changes.h"

#include <QHash>

#include "engine/CellTexts.h"
#include "engine/IpAddress.h"

namespace vantor::history {
namespace {

QHash<std::uint32_t, const SavedHost*> Answering(const ScanRecord& scan) {
    QHash<std::uint32_t, const SavedHost*> byAddress;
    byAddress.reserve(static_cast<qsizetype>(scan.hosts.size()));
    for (const SavedHost& host : scan.hosts) {
        if (host.answered) {
            byAddress.insert(host.address, &host);
        }
    }
    return byAddress;
}

bool Differs(const QString& before, const QString& now) {
    return IsKnownValue(before) && IsKnownValue(now) &&
           before.trimmed().compare(now.trimmed(), Qt::CaseInsensitive) != 0;
}

// The saved hardware addresses when both scans have one, otherwise the MAC
// cells as shown (scans saved before the address was kept).
bool HardwareDiffers(const SavedHost& before, const SavedHost& now) {
    if (IsKnownValue(before.hwAddress) && IsKnownValue(now.hwAddress)) {
        return Differs(before.hwAddress, now.hwAddress);
    }
    return Differs(before.mac, now.mac);
}

}  // namespace

bool IsKnownValue(const QString& cell) {
    const QString trimmed = cell.trimmed();
    return !trimmed.isEmpty() && trimmed != engine::kNotAvailableText &&
           trimmed != engine::kNoReplyText && trimmed != engine::kNoNameText &&
           trimmed != engine::kZeroHardwareText;
}

ScanChanges Compare(const ScanRecord* baseline, const ScanRecord& now) {
    ScanChanges changes;
    if (baseline == nullptr) {
        for (const SavedHost& host : now.hosts) {
            if (host.answered) {
                changes.added.push_back(host);
            }
        }
        return changes;
    }
    changes.hasBaseline = true;
    changes.since = baseline->startedAt;
    changes.baselineId = baseline->id;
    const auto before = Answering(*baseline);
    const auto current = Answering(now);
    for (const SavedHost& host : now.hosts) {
        if (!host.answered) {
            continue;
        }
        const SavedHost* then = before.value(host.address, nullptr);
        if (then == nullptr) {
            changes.added.push_back(host);
            continue;
        }
        ChangedHost changed{*then, host, Differs(then->hostName, host.hostName),
                            HardwareDiffers(*then, host)};
        if (changed.hostNameChanged || changed.hardwareChanged) {
            changes.changed.push_back(std::move(changed));
        }
    }
    if (!now.partial) {
        for (const SavedHost& host : baseline->hosts) {
            if (host.answered && !current.contains(host.address)) {
                changes.gone.push_back(host);
            }
        }
    }
    return changes;
}

}  // namespace vantor::history
