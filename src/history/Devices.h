#pragma once

// The devices the user knows: one record per device, kept beside the saved
// scans and brought up to date in the same transaction as each save.
//
// A device is keyed by its hardware address, which follows it from address
// to address. A host without one (off the local subnet), or whose hardware
// address answers for more than kMaxAddressesPerDevice addresses in one scan
// (proxy ARP, a router), is keyed by its IPv4 address alone.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/CompactHosts.h"
#include "history/Fault.h"
#include "history/HostRows.h"
#include "history/Record.h"

struct sqlite3;

namespace vantor::history {

// More addresses than this behind one hardware address in one scan are not
// one device.
inline constexpr int kMaxAddressesPerDevice = 4;

// The key of an answering host of one scan, and what the user should know
// about it.
struct DeviceKey {
    QString key;        // the hardware address ("AA-BB-..") or the IPv4 address
    QString hwAddress;  // empty when keyed by address
    QString details;
};

// The keys of a scan's answering hosts, worked out once per scan. A host
// keyed by its address alone is not held: a routed /16 would hold 65,536
// address texts that say nothing the address does not.
class DeviceKeys {
public:
    explicit DeviceKeys(const std::vector<SavedHost>& hosts);
    explicit DeviceKeys(const CompactHosts& hosts);

    // The key of the answering host at that address.
    [[nodiscard]] DeviceKey Of(std::uint32_t address) const;
    // The hardware address that keys the host at that address; empty when
    // it is keyed by its address or does not answer.
    [[nodiscard]] QString HardwareAt(std::uint32_t address) const;
    // Where each device keyed by a hardware address answered: the last of
    // its addresses in the scan's order.
    [[nodiscard]] QHash<QString, std::uint32_t> HardwareDevices() const;

private:
    // hostAt(i) gives the address, whether it answered and the hardware
    // address of the i-th of count hosts.
    template <typename HostAt>
    void Hold(std::size_t count, const HostAt& hostAt);

    // Hosts keyed by hardware address, and those kept by address with details.
    QHash<std::uint32_t, DeviceKey> held_;
    std::vector<std::uint32_t> heldOrder_;
};

struct Device {
    QString key;
    QString hwAddress;
    std::optional<std::uint32_t> address;  // the last address seen
    QDateTime firstSeen;                   // invalid: never seen in a saved scan
    QDateTime lastSeen;
    QStringList names;
    QString vendor;
    QString details;
    QString label;
    QString notes;
    bool known = false;
};

// The inventory as read, by key.
using DeviceIndex = QHash<QString, Device>;

// What the user sets on a device; unset fields stay as they are.
struct DeviceEdit {
    std::optional<QString> label;
    std::optional<QString> notes;
    std::optional<bool> known;
};

// The key a user's text names: a hardware address (with '-' or ':'), or an
// IPv4 address. Nothing for other text, the all-zero address or a group
// address.
std::optional<QString> HardwareKeyOf(const QString& text);
std::optional<std::uint32_t> Ipv4Of(const QString& text);

// Every site keeps its own devices: each function below reads or writes one
// site's.

// Brings every answering host of the saved scan into its site's inventory,
// inside the caller's transaction; keys are those of record's hosts.
Fault UpdateDevices(sqlite3* handle, const ScanRecord& record, const DeviceKeys& keys);

// Whether the inventory has a device of that key, one look-up at a time: a
// comparison asks about the hosts that arrived, which are few once a
// baseline exists, instead of reading every device.
class DeviceLookup {
public:
    explicit DeviceLookup(sqlite3* handle) : handle_(handle) {}
    // False, with *fault set, when the look-up fails.
    bool Has(const QString& site, const QString& key, Fault* fault);

private:
    sqlite3* handle_;
    Statement statement_;
};

// Every device, by key. keysOnly reads the key, hardware address and known
// mark alone: all a comparison needs, at a fraction of the cost.
Fault ReadDevices(sqlite3* handle, const QString& site, DeviceIndex* devices,
                  bool keysOnly = false);

// The devices the user has marked (a label, notes or the known mark): all a
// scan's outputs need, however many devices the inventory holds.
Fault ReadMarkedDevices(sqlite3* handle, const QString& site, DeviceIndex* devices);
// The device of that key alone (none when there is no such device).
Fault ReadDevice(sqlite3* handle, const QString& site, const QString& key, DeviceIndex* devices);

// Applies the edit to the device the target names, inside the caller's
// transaction: a hardware address names its device (made if new); an IPv4
// address names the device last seen there, or the address itself.
Fault EditDevice(sqlite3* handle, const QString& site, const QString& target,
                 const DeviceEdit& edit);

}  // namespace vantor::history
