#include "history/Changes.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <optional>

#include "engine/CellTexts.h"
#include "engine/IpAddress.h"
#include "history/Devices.h"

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

// Sorts a host that answers now and did not at its address in the baseline.
class Arrivals {
public:
    Arrivals(const ScanRecord* baseline, const ScanRecord& now, const SeenBefore& seen,
             const DeviceKeys* nowKeys)
        : seen_(seen), nowKeys_(nowKeys) {
        if (nowKeys_ == nullptr) {
            nowKeys_ = &ownKeys_.emplace(now.hosts);
        }
        if (baseline != nullptr) {
            beforeAt_ = DeviceKeys(baseline->hosts).HardwareDevices();
        }
    }

    // The baseline address the host's device moved from, if it moved.
    std::optional<std::uint32_t> MovedFrom(const SavedHost& host) const {
        const QString mac = nowKeys_->HardwareAt(host.address);
        const auto then = beforeAt_.constFind(mac);
        if (mac.isEmpty() || then == beforeAt_.cend() || *then == host.address ||
            nowKeys_->HardwareAt(*then) == mac) {
            return std::nullopt;
        }
        return *then;
    }
    [[nodiscard]] bool SeenBefore(const SavedHost& host) const {
        return seen_ && seen_(KeyOf(host));
    }
    [[nodiscard]] QString KeyOf(const SavedHost& host) const {
        return nowKeys_->Of(host.address).key;
    }

private:
    const history::SeenBefore& seen_;
    std::optional<DeviceKeys> ownKeys_;
    const DeviceKeys* nowKeys_;
    QHash<QString, std::uint32_t> beforeAt_;
};

}  // namespace

bool IsKnownValue(const QString& cell) {
    const QString trimmed = cell.trimmed();
    return !trimmed.isEmpty() && trimmed != engine::kNotAvailableText &&
           trimmed != engine::kNoReplyText && trimmed != engine::kNoNameText &&
           trimmed != engine::kZeroHardwareText;
}

ScanChanges Compare(const ScanRecord* baseline, const ScanRecord& now, const SeenBefore& seen,
                    const DeviceKeys* nowKeys) {
    ScanChanges changes;
    const Arrivals arrivals(baseline, now, seen, nowKeys);
    const auto arrived = [&](const SavedHost& host) {
        (arrivals.SeenBefore(host) ? changes.back : changes.added).push_back(host);
    };
    if (baseline == nullptr) {
        for (const SavedHost& host : now.hosts) {
            if (host.answered) {
                arrived(host);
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
            if (const auto from = arrivals.MovedFrom(host)) {
                changes.moved.push_back({arrivals.KeyOf(host), *before.value(*from), host});
            } else {
                arrived(host);
            }
            continue;
        }
        ChangedHost changed{*then, host, Differs(then->hostName, host.hostName),
                            HardwareDiffers(*then, host)};
        if (changed.hostNameChanged || changed.hardwareChanged) {
            changes.changed.push_back(std::move(changed));
        }
    }
    if (!now.partial) {
        QSet<std::uint32_t> movedFrom;
        for (const MovedHost& moved : changes.moved) {
            movedFrom.insert(moved.before.address);
        }
        for (const SavedHost& host : baseline->hosts) {
            if (host.answered && !current.contains(host.address) &&
                !movedFrom.contains(host.address)) {
                changes.gone.push_back(host);
            }
        }
    }
    return changes;
}

namespace {

// The host's device: by its hardware address when the inventory has that,
// otherwise by its address.
bool IsKnownDevice(const SavedHost& host, const DeviceIndex& devices) {
    if (const auto hardware = HardwareKeyOf(host.hwAddress)) {
        const auto device = devices.constFind(*hardware);
        if (device != devices.cend()) {
            return device->known;
        }
    }
    return devices.value(QHostAddress(host.address).toString()).known;
}

template <typename T, typename HostOf>
void RemoveKnown(std::vector<T>& list, const DeviceIndex& devices, HostOf hostOf) {
    std::erase_if(list, [&](const T& item) { return IsKnownDevice(hostOf(item), devices); });
}

}  // namespace

ScanChanges WithoutKnownDevices(ScanChanges changes, const DeviceIndex& devices) {
    const auto self = [](const SavedHost& host) -> const SavedHost& { return host; };
    RemoveKnown(changes.added, devices, self);
    RemoveKnown(changes.back, devices, self);
    RemoveKnown(changes.gone, devices, self);
    RemoveKnown(changes.moved, devices,
                [](const MovedHost& host) -> const SavedHost& { return host.now; });
    RemoveKnown(changes.changed, devices,
                [](const ChangedHost& host) -> const SavedHost& { return host.now; });
    return changes;
}

}  // namespace vantor::history
