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
    Arrivals(const CompactHosts* baseline, const ScanRecord& now, const SeenBefore& seen,
             const DeviceKeys* nowKeys)
        : seen_(seen), nowKeys_(nowKeys) {
        if (nowKeys_ == nullptr) {
            nowKeys_ = &ownKeys_.emplace(now.hosts);
        }
        if (baseline != nullptr) {
            beforeAt_ = DeviceKeys(*baseline).HardwareDevices();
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
    // Files a host that answers now and did not before as new or back.
    void Arrived(const SavedHost& host, ScanChanges& changes) const {
        (seen_ && seen_(KeyOf(host)) ? changes.back : changes.added).push_back(host);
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

// Where each answering host of the baseline is in it.
QHash<std::uint32_t, std::size_t> AnsweringAt(const CompactHosts& hosts) {
    QHash<std::uint32_t, std::size_t> at;
    at.reserve(static_cast<qsizetype>(hosts.Size()));
    for (std::size_t i = 0; i < hosts.Size(); ++i) {
        if (hosts.AnsweredAt(i)) {
            at.insert(hosts.AddressAt(i), i);
        }
    }
    return at;
}

}  // namespace

bool IsKnownValue(const QString& cell) {
    const QString trimmed = cell.trimmed();
    return !trimmed.isEmpty() && trimmed != engine::kNotAvailableText &&
           trimmed != engine::kNoReplyText && trimmed != engine::kNoNameText &&
           trimmed != engine::kZeroHardwareText;
}

ScanChanges Compare(const ScanRecord* baseline, const ScanRecord& now, const SeenBefore& seen,
                    const DeviceKeys* nowKeys) {
    if (baseline != nullptr) {
        return Compare(CompactOf(*baseline), now, seen, nowKeys);
    }
    ScanChanges changes;
    const Arrivals arrivals(nullptr, now, seen, nowKeys);
    for (const SavedHost& host : now.hosts) {
        if (host.answered) {
            arrivals.Arrived(host, changes);
        }
    }
    return changes;
}

ScanChanges Compare(const CompactScan& baseline, const ScanRecord& now, const SeenBefore& seen,
                    const DeviceKeys* nowKeys) {
    ScanChanges changes;
    const CompactHosts& then = baseline.hosts;
    const Arrivals arrivals(&then, now, seen, nowKeys);
    changes.hasBaseline = true;
    changes.since = baseline.startedAt;
    changes.baselineId = baseline.id;
    const auto before = AnsweringAt(then);
    const auto current = Answering(now);
    for (const SavedHost& host : now.hosts) {
        if (!host.answered) {
            continue;
        }
        const auto was = before.constFind(host.address);
        if (was == before.cend()) {
            if (const auto from = arrivals.MovedFrom(host)) {
                changes.moved.push_back({arrivals.KeyOf(host), then.At(before.value(*from)), host});
            } else {
                arrivals.Arrived(host, changes);
            }
            continue;
        }
        // Read in place: a copy of every baseline host would cost more than the comparison.
        const SavedHost& texts = then.TextsAt(*was);
        const bool nameChanged = Differs(texts.hostName, host.hostName);
        const bool hardwareChanged = HardwareDiffers(texts, host);
        if (nameChanged || hardwareChanged) {
            changes.changed.push_back({then.At(*was), host, nameChanged, hardwareChanged});
        }
    }
    if (!now.partial) {
        QSet<std::uint32_t> movedFrom;
        for (const MovedHost& moved : changes.moved) {
            movedFrom.insert(moved.before.address);
        }
        for (std::size_t i = 0; i < then.Size(); ++i) {
            const std::uint32_t address = then.AddressAt(i);
            if (then.AnsweredAt(i) && !current.contains(address) && !movedFrom.contains(address)) {
                changes.gone.push_back(then.At(i));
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
