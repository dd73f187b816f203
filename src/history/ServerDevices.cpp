#include "history/ServerDevices.h"

#include <QHostAddress>
#include <QSqlQuery>
#include <QVariant>

namespace vantor::history {
namespace {

QDateTime TimeOf(const QVariant& value) {
    return value.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QVariant AddressOrNull(const std::optional<std::uint32_t>& address) {
    return address ? QVariant(static_cast<qlonglong>(*address))
                   : QVariant(QMetaType::fromType<qlonglong>());
}

// The text columns are NOT NULL: a null text is the empty text.
QVariant Text(const QString& text) {
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Runs the statement with its values bound in order.
bool Run(QSqlQuery& query, const QString& sql, const QVariantList& values) {
    query.prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    return query.exec();
}

}  // namespace

Fault ReadServerDevices(const QSqlDatabase& db, const ServerFaultOf& faultOf, const QString& site,
                        DeviceSelection selection, DeviceIndex* devices, const QString& key) {
    const bool keysOnly = selection == DeviceSelection::KeysOnly;
    QString sql = keysOnly ? QStringLiteral("SELECT key, hw_address, known FROM device")
                           : QStringLiteral(
                                 "SELECT key, hw_address, known, address, first_seen, last_seen, "
                                 "names, vendor, details, label, notes FROM device");
    sql += QStringLiteral(" WHERE site = ?");
    QVariantList values = {Text(site)};
    if (selection == DeviceSelection::Marked) {
        sql += QStringLiteral(" AND (label <> '' OR notes <> '' OR known <> 0)");
    } else if (selection == DeviceSelection::OneKey) {
        sql += QStringLiteral(" AND key = ?");
        values << key;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!Run(query, sql, values)) {
        return faultOf(query.lastError());
    }
    devices->clear();
    while (query.next()) {
        Device device;
        device.key = query.value(0).toString();
        device.hwAddress = query.value(1).toString();
        device.known = query.value(2).toLongLong() != 0;
        if (!keysOnly) {
            if (!query.value(3).isNull()) {
                device.address = static_cast<std::uint32_t>(query.value(3).toLongLong());
            }
            device.firstSeen = TimeOf(query.value(4));
            device.lastSeen = TimeOf(query.value(5));
            device.names = query.value(6).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            device.vendor = query.value(7).toString();
            device.details = query.value(8).toString();
            device.label = query.value(9).toString();
            device.notes = query.value(10).toString();
        }
        devices->insert(device.key, std::move(device));
    }
    return faultOf(query.lastError());
}

Fault EditServerDevice(const QSqlDatabase& db, const ServerFaultOf& faultOf, const QString& site,
                       const QString& target, const DeviceEdit& edit) {
    QSqlQuery query(db);
    QString key;
    QString hardware = QStringLiteral("");
    QVariant address(QMetaType::fromType<qlonglong>());
    if (const auto mac = HardwareKeyOf(target)) {
        key = hardware = *mac;
    } else if (const auto ip = Ipv4Of(target)) {
        // The device last seen at the address; the address itself when none was.
        address = static_cast<qlonglong>(*ip);
        if (!Run(query,
                 QStringLiteral(
                     "SELECT key FROM device WHERE address = ? AND site = ? ORDER BY last_seen "
                     "DESC LIMIT 1"),
                 {address, Text(site)})) {
            return faultOf(query.lastError());
        }
        key = query.next() ? query.value(0).toString() : QHostAddress(*ip).toString();
        query.finish();
    } else {
        return {
            FaultKind::Other,
            QStringLiteral("\"%1\" is neither a hardware address nor an IPv4 address").arg(target)};
    }
    if (!Run(query,
             QStringLiteral("INSERT INTO device (key, hw_address, address, site) VALUES (?, ?, "
                            "?, ?) ON CONFLICT (site, key) DO NOTHING"),
             {key, hardware, address, Text(site)})) {
        return faultOf(query.lastError());
    }
    const std::pair<const char*, QVariant> changes[] = {
        {"label", edit.label ? Text(*edit.label) : QVariant()},
        {"notes", edit.notes ? Text(*edit.notes) : QVariant()},
        {"known", edit.known ? QVariant(*edit.known ? 1 : 0) : QVariant()}};
    for (const auto& [column, value] : changes) {
        if (value.isValid() &&
            !Run(query,
                 QStringLiteral("UPDATE device SET %1 = ? WHERE key = ? AND site = ?")
                     .arg(QLatin1String(column)),
                 {value, key, Text(site)})) {
            return faultOf(query.lastError());
        }
    }
    return {};
}

Fault ReadServerPresence(const QSqlDatabase& db, const ServerFaultOf& faultOf, const QString& site,
                         const Device& device, std::vector<Sighting>* sightings) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QVariant address = AddressOrNull(device.address);
    if (!Run(query,
             QStringLiteral(
                 "SELECT started_at, answered_at FROM (SELECT s.id, s.started_at, (SELECT "
                 "h.address FROM host h WHERE h.scan_id = s.id AND h.answered <> 0 AND CASE WHEN "
                 "? <> '' THEN h.hw_address = ? ELSE h.address = ? END LIMIT 1) AS answered_at, "
                 "EXISTS (SELECT 1 FROM host h WHERE h.scan_id = s.id AND h.address = ?) AS "
                 "there FROM scan s WHERE s.site = ?) AS seen WHERE answered_at IS NOT NULL OR "
                 "there "
                 "ORDER BY started_at, id"),
             {Text(device.hwAddress), Text(device.hwAddress), address, address, Text(site)})) {
        return faultOf(query.lastError());
    }
    sightings->clear();
    while (query.next()) {
        Sighting sighting;
        sighting.startedAt = TimeOf(query.value(0));
        if (!query.value(1).isNull()) {
            sighting.answeredAt = static_cast<std::uint32_t>(query.value(1).toLongLong());
        }
        sightings->push_back(sighting);
    }
    return faultOf(query.lastError());
}

}  // namespace vantor::history
