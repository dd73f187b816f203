#include "history/Devices.h"

#include <sqlite3.h>

#include <QHostAddress>
#include <QSet>
#include <array>
#include <cstdio>
#include <tuple>

#include "history/Changes.h"
#include "history/HostRows.h"
#include "net/NeighbourTable.h"

namespace vantor::history {
namespace {

constexpr std::uint8_t kGroupBit = 0x01;
constexpr std::uint8_t kLocalBit = 0x02;

// As QHostAddress writes it, at a fraction of the cost: the inventory's
// update writes one for every host off the local subnet.
QString DottedAddress(std::uint32_t address) {
    std::array<char, 16> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", address >> 24,
                      (address >> 16) & 0xFFu, (address >> 8) & 0xFFu, address & 0xFFu);
    return QString::fromLatin1(text.data(), length);
}

qint64 ToMs(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

QDateTime FromColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return {};
    }
    return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, column), Qt::UTC);
}

QString TextColumn(sqlite3_stmt* statement, int column) {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
    const int bytes = sqlite3_column_bytes16(statement, column);
    return text == nullptr ? QString() : QString::fromUtf16(text, bytes / 2);
}

DeviceKey ByAddress(std::uint32_t address, QString details = {}) {
    return {DottedAddress(address), {}, std::move(details)};
}

// The low hex digit of a key's first octet: it holds the group and the
// locally administered bits.
int FirstOctetLowDigit(const QString& key) {
    return QStringView(key).mid(1, 1).toInt(nullptr, 16);
}

// The saved hardware addresses are already in the key's form; a 65,536-row
// scan would spend most of its inventory update parsing them again.
bool IsKeyForm(const QString& text) {
    constexpr qsizetype kKeyLength = 17;
    if (text.size() != kKeyLength) {
        return false;
    }
    for (qsizetype i = 0; i < kKeyLength; ++i) {
        const QChar c = text[i];
        const bool ok =
            i % 3 == 2 ? c == u'-' : (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
        if (!ok) {
            return false;
        }
    }
    return text != QLatin1String("00-00-00-00-00-00") &&
           (FirstOctetLowDigit(text) & kGroupBit) == 0;
}

// Whether the first octet's second hex digit has the locally administered bit.
bool IsLocallyAdministered(const QString& key) {
    return (FirstOctetLowDigit(key) & kLocalBit) != 0;
}

}  // namespace

std::optional<QString> HardwareKeyOf(const QString& text) {
    QString dashed = text.trimmed();
    dashed.replace(QLatin1Char(':'), QLatin1Char('-'));
    const std::optional<net::HardwareAddress> address = net::ParseHardwareAddress(dashed);
    if (!address || *address == net::HardwareAddress{} || ((*address)[0] & kGroupBit) != 0) {
        return std::nullopt;
    }
    return net::FormatHardwareAddress(*address);
}

std::optional<std::uint32_t> Ipv4Of(const QString& text) {
    bool ok = false;
    const QHostAddress address(text.trimmed());
    const std::uint32_t number = address.toIPv4Address(&ok);
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol) {
        return std::nullopt;
    }
    return number;
}

DeviceKeys::DeviceKeys(const std::vector<SavedHost>& hosts) {
    Hold(hosts.size(), [&hosts](std::size_t i) {
        const SavedHost& host = hosts[i];
        return std::tuple<std::uint32_t, bool, const QString&>(host.address, host.answered,
                                                               host.hwAddress);
    });
}

DeviceKeys::DeviceKeys(const CompactHosts& hosts) {
    Hold(hosts.Size(), [&hosts](std::size_t i) {
        return std::tuple<std::uint32_t, bool, const QString&>(
            hosts.AddressAt(i), hosts.AnsweredAt(i), hosts.TextsAt(i).hwAddress);
    });
}

template <typename HostAt>
void DeviceKeys::Hold(std::size_t count, const HostAt& hostAt) {
    QHash<QString, int> addressesBehind;
    held_.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto [address, answered, hardware] = hostAt(i);
        if (!answered) {
            continue;
        }
        QString mac = IsKeyForm(hardware) ? hardware : HardwareKeyOf(hardware).value_or(QString());
        if (!mac.isEmpty()) {
            ++addressesBehind[mac];
            held_.insert(address, {mac, mac, {}});
            heldOrder_.push_back(address);
        }
    }
    for (DeviceKey& key : held_) {
        const QString mac = key.hwAddress;
        const int behind = addressesBehind.value(mac);
        if (behind > kMaxAddressesPerDevice) {
            key = {{},
                   {},
                   QStringLiteral("Hardware address %1 answered for %2 addresses in one scan "
                                  "(proxy ARP or a router): kept by IP address.")
                       .arg(mac)
                       .arg(behind)};
        } else if (IsLocallyAdministered(mac)) {
            key.details = QStringLiteral(
                "Locally administered hardware address: it may change (randomized by the "
                "device).");
        }
    }
}

DeviceKey DeviceKeys::Of(std::uint32_t address) const {
    const auto found = held_.constFind(address);
    if (found == held_.cend()) {
        return ByAddress(address);
    }
    if (found->key.isEmpty()) {
        return ByAddress(address, found->details);
    }
    return *found;
}

QString DeviceKeys::HardwareAt(std::uint32_t address) const {
    return held_.value(address).hwAddress;
}

QHash<QString, std::uint32_t> DeviceKeys::HardwareDevices() const {
    QHash<QString, std::uint32_t> at;
    for (const std::uint32_t address : heldOrder_) {
        if (const QString mac = HardwareAt(address); !mac.isEmpty()) {
            at.insert(mac, address);
        }
    }
    return at;
}

namespace {

// The device as saved already says everything this sighting says but its
// time: then only last_seen is written, which no index holds. A full update
// rewrites the address index's entry as well, and a rescan of a /16 finds
// 65,536 such devices.
constexpr char kSeenAgain[] =
    "UPDATE device SET last_seen = ?4 WHERE site = ?8 AND key = ?1 AND last_seen <= ?4 AND "
    "first_seen IS NOT NULL AND hw_address = ?2 AND address = ?3 AND details = ?7 AND "
    "(?5 = '' OR instr(char(10) || names || char(10), char(10) || ?5 || char(10)) > 0) AND "
    "(?6 = '' OR vendor = ?6)";

// A name already listed is not added again; the vendor and details are the latest.
constexpr char kSeen[] =
    "INSERT INTO device (key, hw_address, address, first_seen, last_seen, names, vendor, "
    "details, site) VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (site, key) DO "
    "UPDATE SET "
    "hw_address = excluded.hw_address, address = excluded.address, "
    "first_seen = coalesce(first_seen, excluded.first_seen), "
    "last_seen = max(coalesce(last_seen, 0), excluded.last_seen), "
    "names = CASE WHEN excluded.names = '' OR instr(char(10) || names || char(10), "
    "char(10) || excluded.names || char(10)) > 0 THEN names WHEN names = '' THEN "
    "excluded.names ELSE names || char(10) || excluded.names END, "
    "vendor = CASE WHEN excluded.vendor = '' THEN vendor ELSE excluded.vendor END, "
    "details = excluded.details";

}  // namespace

Fault UpdateDevices(sqlite3* handle, const ScanRecord& record, const DeviceKeys& keys) {
    const Statement seenAgain = Prepare(handle, kSeenAgain);
    const Statement seen = Prepare(handle, kSeen);
    if (!seenAgain || !seen) {
        return FaultOf(handle);
    }
    const qint64 when = ToMs(record.startedAt);
    const QString none;
    // One set of texts for both statements: their parameters are alike.
    Utf8Texts utf8(8);
    const auto bind = [&](sqlite3_stmt* raw, const DeviceKey& key, const SavedHost& host,
                          const QString& name, const QString& vendor) {
        int result = utf8.Bind(raw, 1, key.key);
        result |= utf8.Bind(raw, 2, key.hwAddress);
        result |= sqlite3_bind_int64(raw, 3, host.address);
        result |= sqlite3_bind_int64(raw, 4, when);
        result |= utf8.Bind(raw, 5, name);
        result |= utf8.Bind(raw, 6, vendor);
        result |= utf8.Bind(raw, 7, key.details);
        result |= utf8.Bind(raw, 8, record.site);
        return result;
    };
    for (const SavedHost& host : record.hosts) {
        if (!host.answered) {
            continue;
        }
        // Bound without a copy: each text must live until the step.
        const DeviceKey key = keys.Of(host.address);
        const QString name = IsKnownValue(host.hostName) ? host.hostName.trimmed() : none;
        const QString& vendor = IsKnownValue(host.vendor) ? host.vendor : none;
        if (bind(seenAgain.get(), key, host, name, vendor) != SQLITE_OK ||
            sqlite3_step(seenAgain.get()) != SQLITE_DONE) {
            return FaultOf(handle);
        }
        sqlite3_reset(seenAgain.get());
        if (sqlite3_changes(handle) > 0) {
            continue;
        }
        if (bind(seen.get(), key, host, name, vendor) != SQLITE_OK ||
            sqlite3_step(seen.get()) != SQLITE_DONE) {
            return FaultOf(handle);
        }
        sqlite3_reset(seen.get());
    }
    return {};
}

bool DeviceLookup::Has(const QString& site, const QString& key, Fault* fault) {
    if (!statement_) {
        statement_ = Prepare(handle_, "SELECT 1 FROM device WHERE key = ?1 AND site = ?2");
        if (!statement_) {
            *fault = FaultOf(handle_);
            return false;
        }
    }
    sqlite3_stmt* raw = statement_.get();
    const QByteArray utf8 = key.toUtf8();
    const QByteArray siteUtf8 = site.toUtf8();
    int step = BindText(raw, 1, utf8) | BindText(raw, 2, siteUtf8);
    if (step == SQLITE_OK) {
        step = sqlite3_step(raw);
    }
    sqlite3_reset(raw);
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        *fault = FaultOf(handle_);
        return false;
    }
    return step == SQLITE_ROW;
}

namespace {

constexpr char kDeviceColumns[] =
    "SELECT key, hw_address, known, address, first_seen, last_seen, names, vendor, details, "
    "label, notes FROM device WHERE site = ?1";

// The site's devices the statement selects (the site bound as ?1); a key,
// when given, is bound as ?2.
Fault ReadDeviceRows(sqlite3* handle, const QByteArray& sql, const QString& site, bool keysOnly,
                     DeviceIndex* devices, const QString& key = {}) {
    const Statement statement = Prepare(handle, sql.constData());
    if (!statement) {
        return FaultOf(handle);
    }
    sqlite3_stmt* raw = statement.get();
    if (BindText(raw, 1, site) != SQLITE_OK ||
        (!key.isEmpty() && BindText(raw, 2, key) != SQLITE_OK)) {
        return FaultOf(handle);
    }
    devices->clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        Device device;
        device.key = TextColumn(raw, 0);
        device.hwAddress = TextColumn(raw, 1);
        device.known = sqlite3_column_int(raw, 2) != 0;
        if (!keysOnly) {
            if (sqlite3_column_type(raw, 3) != SQLITE_NULL) {
                device.address = static_cast<std::uint32_t>(sqlite3_column_int64(raw, 3));
            }
            device.firstSeen = FromColumn(raw, 4);
            device.lastSeen = FromColumn(raw, 5);
            device.names = TextColumn(raw, 6).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            device.vendor = TextColumn(raw, 7);
            device.details = TextColumn(raw, 8);
            device.label = TextColumn(raw, 9);
            device.notes = TextColumn(raw, 10);
        }
        devices->insert(device.key, std::move(device));
    }
    return step == SQLITE_DONE ? Fault{} : FaultOf(handle);
}

}  // namespace

Fault ReadDevices(sqlite3* handle, const QString& site, DeviceIndex* devices, bool keysOnly) {
    return ReadDeviceRows(handle,
                          keysOnly ? QByteArray("SELECT key, hw_address, known FROM device "
                                                "WHERE site = ?1")
                                   : kDeviceColumns,
                          site, keysOnly, devices);
}

Fault ReadMarkedDevices(sqlite3* handle, const QString& site, DeviceIndex* devices) {
    return ReadDeviceRows(
        handle, QByteArray(kDeviceColumns) + " AND (label <> '' OR notes <> '' OR known <> 0)",
        site, false, devices);
}

Fault ReadDevice(sqlite3* handle, const QString& site, const QString& key, DeviceIndex* devices) {
    return ReadDeviceRows(handle, QByteArray(kDeviceColumns) + " AND key = ?2", site, false,
                          devices, key);
}

namespace {

// The key of the device last seen at the address; the address itself when none was.
std::optional<QString> KeyAtAddress(sqlite3* handle, const QString& site, std::uint32_t address,
                                    Fault* fault) {
    const Statement statement =
        Prepare(handle,
                "SELECT key FROM device WHERE address = ?1 AND site = ?2 ORDER BY last_seen "
                "DESC LIMIT 1");
    if (!statement || BindText(statement.get(), 2, site) != SQLITE_OK) {
        *fault = FaultOf(handle);
        return std::nullopt;
    }
    sqlite3_bind_int64(statement.get(), 1, address);
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW) {
        return TextColumn(statement.get(), 0);
    }
    if (step != SQLITE_DONE) {
        *fault = FaultOf(handle);
        return std::nullopt;
    }
    return DottedAddress(address);
}

Fault Run(sqlite3* handle, const char* sql, const QString& key,
          const std::vector<std::pair<int, QString>>& texts, std::optional<qint64> number = {}) {
    const Statement statement = Prepare(handle, sql);
    if (!statement) {
        return FaultOf(handle);
    }
    int result = BindText(statement.get(), 1, key);
    for (const auto& [index, text] : texts) {
        result |= BindText(statement.get(), index, text);
    }
    if (number) {
        result |= sqlite3_bind_int64(statement.get(), 3, *number);
    }
    if (result != SQLITE_OK || sqlite3_step(statement.get()) != SQLITE_DONE) {
        return FaultOf(handle);
    }
    return {};
}

}  // namespace

Fault EditDevice(sqlite3* handle, const QString& site, const QString& target,
                 const DeviceEdit& edit) {
    QString key;
    QString hardware;
    std::optional<qint64> address;
    if (const auto mac = HardwareKeyOf(target)) {
        key = hardware = *mac;
    } else if (const auto ip = Ipv4Of(target)) {
        Fault fault;
        const auto found = KeyAtAddress(handle, site, *ip, &fault);
        if (!found) {
            return fault;
        }
        key = *found;
        address = *ip;
    } else {
        return {
            FaultKind::Other,
            QStringLiteral("\"%1\" is neither a hardware address nor an IPv4 address").arg(target)};
    }
    // A device named before any scan saw it keeps its address (when given)
    // so that the next scan finds it there.
    if (Fault fault = Run(handle,
                          "INSERT INTO device (key, hw_address, address, site) VALUES (?1, ?2, "
                          "?3, ?4) ON CONFLICT (site, key) DO NOTHING",
                          key, {{2, hardware}, {4, site}}, address)) {
        return fault;
    }
    if (edit.label) {
        if (Fault fault = Run(handle, "UPDATE device SET label = ?2 WHERE key = ?1 AND site = ?4",
                              key, {{2, *edit.label}, {4, site}})) {
            return fault;
        }
    }
    if (edit.notes) {
        if (Fault fault = Run(handle, "UPDATE device SET notes = ?2 WHERE key = ?1 AND site = ?4",
                              key, {{2, *edit.notes}, {4, site}})) {
            return fault;
        }
    }
    if (edit.known) {
        if (Fault fault =
                Run(handle, "UPDATE device SET known = ?2 WHERE key = ?1 AND site = ?4", key,
                    {{2, *edit.known ? QStringLiteral("1") : QStringLiteral("0")}, {4, site}})) {
            return fault;
        }
    }
    return {};
}

}  // namespace vantor::history
