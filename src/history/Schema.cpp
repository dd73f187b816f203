#include "history/Schema.h"

#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace vantor::history {
namespace {

// Step n brings version n to version n + 1. Steps are never edited once
// released: a change is a new step.
const std::vector<std::vector<const char*>> kSteps = {
    // 0 -> 1: the first layout. Hardware address, vendor and the kind of answer
    // are kept from the start, so later scanners fill them without a step.
    {
        "CREATE TABLE scan ("
        " id INTEGER PRIMARY KEY,"
        " started_at INTEGER NOT NULL,"  // milliseconds since 1970, UTC
        " ended_at INTEGER NOT NULL,"
        " partial INTEGER NOT NULL,"
        " targets TEXT NOT NULL,"
        " target_key TEXT NOT NULL,"
        " settings TEXT NOT NULL,"
        " source TEXT NOT NULL,"
        " host_count INTEGER NOT NULL,"
        " alive_count INTEGER NOT NULL,"
        " new_count INTEGER,"  // NULL: nothing to compare with
        " gone_count INTEGER)",
        "CREATE INDEX scan_by_target ON scan (target_key, partial, id)",
        "CREATE TABLE host ("
        " scan_id INTEGER NOT NULL,"
        " address INTEGER NOT NULL,"
        " answered INTEGER NOT NULL,"
        " answer TEXT NOT NULL,"
        " workgroup TEXT NOT NULL,"
        " host_name TEXT NOT NULL,"
        " user_name TEXT NOT NULL,"
        " mac TEXT NOT NULL,"
        " ports TEXT NOT NULL,"
        " hw_address TEXT NOT NULL,"
        " vendor TEXT NOT NULL)",
        "CREATE INDEX host_by_scan ON host (scan_id)",
    },
    // 1 -> 2: the devices the user knows. A device is keyed by its hardware
    // address, or by its IPv4 address when it has none that identifies it.
    // The hosts already saved fill it, so that the first scan after the step
    // does not call every device new.
    {
        "CREATE TABLE device ("
        " key TEXT PRIMARY KEY,"      // \"AA-BB-CC-DD-EE-FF\" or \"192.0.2.1\"
        " hw_address TEXT NOT NULL,"  // empty when keyed by address
        " address INTEGER,"           // the last address; NULL until seen
        " first_seen INTEGER,"        // NULL: named before any scan saw it
        " last_seen INTEGER,"
        " names TEXT NOT NULL DEFAULT '',"  // the host names seen, one a line
        " vendor TEXT NOT NULL DEFAULT '',"
        " details TEXT NOT NULL DEFAULT '',"
        " label TEXT NOT NULL DEFAULT '',"
        " notes TEXT NOT NULL DEFAULT '',"
        " known INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID",
        "CREATE TEMP VIEW answered_host AS SELECT"
        " CASE WHEN h.hw_address <> '' THEN upper(h.hw_address) ELSE"
        "  (h.address >> 24) || '.' || ((h.address >> 16) & 255) || '.' ||"
        "  ((h.address >> 8) & 255) || '.' || (h.address & 255) END AS device_key,"
        " upper(h.hw_address) AS hw, h.address AS address, s.started_at AS seen"
        " FROM host h JOIN scan s ON s.id = h.scan_id WHERE h.answered <> 0",
        // Two passes, one aggregate each: SQLite then takes the address from
        // the row of the earliest and of the latest scan.
        "INSERT INTO device (key, hw_address, address, first_seen)"
        " SELECT device_key, hw, address, min(seen) FROM answered_host GROUP BY device_key",
        "INSERT INTO device (key, hw_address, address, last_seen)"
        " SELECT device_key, hw, address, max(seen) FROM answered_host GROUP BY device_key"
        " ON CONFLICT (key) DO UPDATE SET address = excluded.address,"
        " last_seen = excluded.last_seen",
        "DROP VIEW answered_host",
    },
    // 2 -> 3: several sites in one history. Each scan names the site that
    // made it and carries an identifier of its own, so that a scan sent again
    // to a shared history is recognised; unsent marks a scan kept here while
    // the shared history could not be reached. Each site keeps its own
    // devices. Scans and devices already saved belong to the site that opens
    // the file first: this computer's. Plain statements that a server's SQL
    // also takes, the table rebuilt instead of altered in place.
    {
        "ALTER TABLE scan ADD COLUMN site TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE scan ADD COLUMN uid TEXT",
        "ALTER TABLE scan ADD COLUMN unsent INTEGER NOT NULL DEFAULT 0",
        "UPDATE scan SET site = :site",
        // Unique among scans however many sites write: random 128 bits.
        "UPDATE scan SET uid = lower(hex(randomblob(16)))",
        "CREATE UNIQUE INDEX scan_by_uid ON scan (uid)",
        "CREATE INDEX scan_by_site_target ON scan (site, target_key, partial, id)",
        "CREATE INDEX scan_unsent ON scan (unsent, id)",
        "CREATE TABLE site_device ("
        " site TEXT NOT NULL,"
        " key TEXT NOT NULL,"
        " hw_address TEXT NOT NULL,"
        " address INTEGER,"
        " first_seen INTEGER,"
        " last_seen INTEGER,"
        " names TEXT NOT NULL DEFAULT '',"
        " vendor TEXT NOT NULL DEFAULT '',"
        " details TEXT NOT NULL DEFAULT '',"
        " label TEXT NOT NULL DEFAULT '',"
        " notes TEXT NOT NULL DEFAULT '',"
        " known INTEGER NOT NULL DEFAULT 0,"
        " PRIMARY KEY (site, key))",
        "INSERT INTO site_device (site, key, hw_address, address, first_seen, last_seen, names,"
        " vendor, details, label, notes, known) SELECT :site, key, hw_address, address,"
        " first_seen, last_seen, names, vendor, details, label, notes, known FROM device",
        "DROP TABLE device",
        "ALTER TABLE site_device RENAME TO device",
        "CREATE INDEX device_by_address ON device (site, address)",
    },
};

QSqlError Failed(QSqlQuery& query) {
    const QSqlError error = query.lastError();
    query.exec(QStringLiteral("ROLLBACK"));
    return error;
}

// A statement naming :site gets the site bound to it.
bool RunStatement(QSqlQuery& query, const QString& statement, const QString& site) {
    if (!statement.contains(QLatin1String(":site"))) {
        return query.exec(statement);
    }
    if (!query.prepare(statement)) {
        return false;
    }
    query.bindValue(QStringLiteral(":site"), site);
    return query.exec();
}

// One step under the write lock, the version read again inside it: two
// programs opening a new file at once must not both create the tables.
// *done is set when the file is already current.
QSqlError RunNextStep(QSqlDatabase& db, const QString& site, bool* done) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return query.lastError();
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        return Failed(query);
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version < 0) {
        // Another program wrote it since the file was opened: left as it is.
        query.exec(QStringLiteral("ROLLBACK"));
        return QSqlError(QStringLiteral("unknown layout"), QStringLiteral("layout %1").arg(version),
                         QSqlError::StatementError);
    }
    *done = version >= kSchemaVersion;
    if (!*done) {
        for (const char* statement : kSteps[static_cast<std::size_t>(version)]) {
            if (!RunStatement(query, QString::fromLatin1(statement), site)) {
                return Failed(query);
            }
        }
        if (!query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1))) {
            return Failed(query);
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return Failed(query);
    }
    return {};
}

}  // namespace

std::optional<int> SchemaVersion(QSqlDatabase& db, QSqlError* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        *error = query.lastError();
        return std::nullopt;
    }
    return query.value(0).toInt();
}

QSqlError Migrate(QSqlDatabase& db, int fromVersion, const QString& site) {
    static_assert(kSchemaVersion >= 1);
    bool done = fromVersion >= kSchemaVersion;
    while (!done) {
        if (QSqlError error = RunNextStep(db, site, &done); error.type() != QSqlError::NoError) {
            return error;
        }
    }
    return {};
}

}  // namespace vantor::history
