#include "history/Schema.h"

#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace vantor::history {
namespace {

enum class Only { Both, Sqlite, Postgres };

// One statement of a step, and the stores it runs on.
struct Statement {
    Statement(const char* text, Only where = Only::Both) : sql(text), only(where) {}
    const char* sql;
    Only only;
};

// Step n brings version n to version n + 1. Steps are never edited once
// released: a change is a new step.
const std::vector<std::vector<Statement>> kSteps = {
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
        // Filled from the scans saved before the inventory existed. A server's
        // store starts at the current layout and has none (and PostgreSQL
        // takes no bare column beside an aggregate).
        {"CREATE TEMP VIEW answered_host AS SELECT"
         " CASE WHEN h.hw_address <> '' THEN upper(h.hw_address) ELSE"
         "  (h.address >> 24) || '.' || ((h.address >> 16) & 255) || '.' ||"
         "  ((h.address >> 8) & 255) || '.' || (h.address & 255) END AS device_key,"
         " upper(h.hw_address) AS hw, h.address AS address, s.started_at AS seen"
         " FROM host h JOIN scan s ON s.id = h.scan_id WHERE h.answered <> 0",
         Only::Sqlite},
        // Two passes, one aggregate each: SQLite then takes the address from
        // the row of the earliest and of the latest scan.
        {"INSERT INTO device (key, hw_address, address, first_seen)"
         " SELECT device_key, hw, address, min(seen) FROM answered_host GROUP BY device_key",
         Only::Sqlite},
        {"INSERT INTO device (key, hw_address, address, last_seen)"
         " SELECT device_key, hw, address, max(seen) FROM answered_host GROUP BY device_key"
         " ON CONFLICT (key) DO UPDATE SET address = excluded.address,"
         " last_seen = excluded.last_seen",
         Only::Sqlite},
        {"DROP VIEW answered_host", Only::Sqlite},
    },
    // 2 -> 3: the version in a table, which both stores read alike (SQLite's
    // user_version is still written: older programs read that alone). A
    // server has no rowid: its hosts keep the order saved in a column.
    {
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (0)",
        {"ALTER TABLE host ADD COLUMN row_order BIGINT GENERATED ALWAYS AS IDENTITY",
         Only::Postgres},
    },
    // 3 -> 4: several sites in one history. Each scan names the site that
    // made it and carries an identifier of its own, so that a scan sent again
    // to a shared history is recognised; unsent marks a scan kept here while
    // the shared history could not be reached. Each site keeps its own
    // devices. Scans and devices already saved belong to the site that opens
    // the file first: this computer's. The same statements on both stores
    // but for the random identifiers, the table rebuilt instead of altered
    // in place.
    {
        "ALTER TABLE scan ADD COLUMN site TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE scan ADD COLUMN uid TEXT",
        "ALTER TABLE scan ADD COLUMN unsent INTEGER NOT NULL DEFAULT 0",
        "UPDATE scan SET site = :site",
        // Unique among scans however many sites write: random 128 bits.
        {"UPDATE scan SET uid = lower(hex(randomblob(16)))", Only::Sqlite},
        {"UPDATE scan SET uid = replace(CAST(gen_random_uuid() AS TEXT), '-', '')", Only::Postgres},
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
    // 4 -> 5: every save brings each device it saw up to date (its last
    // sighting at least). A server writes a new version of the row for
    // that; with room left on the row's own page, the new version stays
    // there and the indexes are not touched, where full pages move every
    // device on every scan and grow the table and its indexes by the
    // inventory's size each time. Existing rows move into such pages at
    // their next update. A file updates its rows in place: nothing to do.
    {
        {"ALTER TABLE device SET (fillfactor = 50)", Only::Postgres},
    },
};

QSqlError Failed(QSqlQuery& query) {
    const QSqlError error = query.lastError();
    query.exec(QStringLiteral("ROLLBACK"));
    return error;
}

QSqlError LayoutError(const QString& text) {
    return QSqlError(QStringLiteral("unknown layout"), text, QSqlError::StatementError);
}

bool RunsOn(Only only, Dialect dialect) {
    return only == Only::Both || (only == Only::Sqlite) == (dialect == Dialect::Sqlite);
}

// Whether a table of that name is there: a server's database may hold
// other programs' tables.
std::optional<bool> HasTable(QSqlQuery& query, Dialect dialect, const QString& table) {
    const QString sql =
        dialect == Dialect::Sqlite
            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?")
            : QStringLiteral(
                  "SELECT count(*) FROM pg_tables WHERE schemaname = "
                  "current_schema() AND tablename = ?");
    query.prepare(sql);
    query.addBindValue(table);
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    const bool has = query.value(0).toInt() > 0;
    query.finish();
    return has;
}

bool WriteVersion(QSqlQuery& query, Dialect dialect, int version) {
    if (dialect == Dialect::Sqlite &&
        !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version))) {
        return false;
    }
    return version < kFirstVersionTable ||
           query.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(version));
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

// Two programs opening a new store at once must not both create the
// tables: the version is read again under the write lock (a server's
// advisory lock), and every step runs in that one transaction.
QSqlError RunSteps(QSqlDatabase& db, Dialect dialect, const QString& site) {
    QSqlQuery query(db);
    if (!query.exec(BeginWrite(dialect))) {
        return query.lastError();
    }
    if (dialect == Dialect::Postgres &&
        !query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock))) {
        return Failed(query);
    }
    QSqlError error;
    const std::optional<int> found = ReadVersion(query, dialect, &error);
    if (!found) {
        query.exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    // Another program wrote it since the store was opened: left as it is.
    if (*found < 0 || *found > kSchemaVersion) {
        query.exec(QStringLiteral("ROLLBACK"));
        return LayoutError(QStringLiteral("layout %1").arg(*found));
    }
    for (int version = *found; version < kSchemaVersion; ++version) {
        for (const Statement& statement : kSteps[static_cast<std::size_t>(version)]) {
            if (RunsOn(statement.only, dialect) &&
                !RunStatement(query, TableDefinition(dialect, QString::fromLatin1(statement.sql)),
                              site)) {
                return Failed(query);
            }
        }
        if (!WriteVersion(query, dialect, version + 1)) {
            return Failed(query);
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return Failed(query);
    }
    return {};
}

}  // namespace

std::optional<int> ReadVersion(QSqlQuery& query, Dialect dialect, QSqlError* error) {
    const auto fail = [&]() -> std::optional<int> {
        *error = query.lastError();
        return std::nullopt;
    };
    if (dialect == Dialect::Sqlite) {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
            return fail();
        }
        const int version = query.value(0).toInt();
        query.finish();
        return version;
    }
    const std::optional<bool> versioned =
        HasTable(query, dialect, QStringLiteral("schema_version"));
    if (!versioned) {
        return fail();
    }
    if (!*versioned) {
        // Tables of another program's with our names: no layout of ours.
        const std::optional<bool> foreign = HasTable(query, dialect, QStringLiteral("scan"));
        if (!foreign) {
            return fail();
        }
        return *foreign ? kForeignLayout : 0;
    }
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
        return query.lastError().type() == QSqlError::NoError ? kForeignLayout : fail();
    }
    const int version = query.value(0).toInt();
    query.finish();
    return version;
}

std::optional<int> SchemaVersion(QSqlDatabase& db, Dialect dialect, QSqlError* error) {
    QSqlQuery query(db);
    if (dialect != Dialect::Postgres) {
        return ReadVersion(query, dialect, error);
    }
    // The version is read in several statements: while another program
    // makes the store, one may see its tables and the next not yet its
    // version, which reads as a layout not ours. Its migration holds the
    // lock until it commits, so the version is read once that is done.
    std::optional<int> version;
    if (query.exec(QStringLiteral("BEGIN")) &&
        query.exec(QStringLiteral("SELECT pg_advisory_xact_lock_shared(%1)").arg(kMigrationLock))) {
        version = ReadVersion(query, dialect, error);
    } else {
        *error = query.lastError();
    }
    query.exec(version ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    return version;
}

QSqlError Migrate(QSqlDatabase& db, Dialect dialect, int fromVersion, const QString& site) {
    static_assert(kSchemaVersion >= kFirstSiteVersion);
    if (fromVersion >= kSchemaVersion) {
        return {};
    }
    return RunSteps(db, dialect, site);
}

}  // namespace vantor::history
