#include "history/ServerRows.h"

#include <libpq-fe.h>

#include <QHash>
#include <QSqlDriver>
#include <QVariant>
#include <array>
#include <memory>

#include "history/Changes.h"

namespace vantor::history {
namespace {

struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// A COPY stream is sent in pieces of about this size.
constexpr qsizetype kCopyChunk = 1 << 20;

Fault FaultOf(PGconn* conn, const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    return {
        KindOfServerError(QString::fromLatin1(state), message, PQstatus(conn) == CONNECTION_BAD),
        message};
}

Fault NotAServer() {
    return {FaultKind::Other, QStringLiteral("not a PostgreSQL connection")};
}

// A text field of COPY's text format: backslash, tab and line ends escaped.
void AppendField(QByteArray& line, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
        }
    }
}

// Runs a COPY ... FROM STDIN and streams the rows row(i, line) appends for
// i in [0, count).
template <typename Row>
Fault Copy(PGconn* conn, const char* sql, std::size_t count, Row row) {
    Result started(PQexec(conn, sql));
    if (PQresultStatus(started.get()) != PGRES_COPY_IN) {
        return FaultOf(conn, started.get());
    }
    QByteArray chunk;
    chunk.reserve(kCopyChunk + 4096);
    bool sent = true;
    for (std::size_t i = 0; i < count && sent; ++i) {
        row(i, chunk);
        if (chunk.size() >= kCopyChunk || i + 1 == count) {
            sent = PQputCopyData(conn, chunk.constData(), static_cast<int>(chunk.size())) == 1;
            chunk.clear();
        }
    }
    if (PQputCopyEnd(conn, sent ? nullptr : "the scan could not be sent") != 1) {
        return FaultOf(conn, nullptr);
    }
    Fault fault;
    while (Result result{PQgetResult(conn)}) {
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !fault) {
            fault = FaultOf(conn, result.get());
        }
    }
    return fault;
}

Fault Command(PGconn* conn, const char* sql) {
    Result result(PQexec(conn, sql));
    return PQresultStatus(result.get()) == PGRES_COMMAND_OK ? Fault{} : FaultOf(conn, result.get());
}

// Runs a statement with its one parameter in text form.
Result WithParameter(PGconn* conn, const char* sql, const QByteArray& value) {
    const char* values[] = {value.constData()};
    return Result(PQexecParams(conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
}

// A statement whose one parameter is the site.
Fault SiteCommand(PGconn* conn, const char* sql, const QString& site) {
    const Result result = WithParameter(conn, sql, site.toUtf8());
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ? Fault{}
                                                                   : FaultOf(conn, result.get());
}

void AppendNumber(QByteArray& line, qint64 number) {
    line += QByteArray::number(number);
}

// One device's part of a scan: what the file's row-by-row upsert would
// leave after the scan's hosts of that key, in their order.
struct DeviceSeen {
    DeviceKey key;
    std::uint32_t address = 0;
    QStringList names;
    QString vendor;
};

std::vector<DeviceSeen> DevicesSeen(const ScanRecord& record, const DeviceKeys& keys) {
    std::vector<DeviceSeen> seen;
    QHash<QString, std::size_t> at;
    for (const SavedHost& host : record.hosts) {
        if (!host.answered) {
            continue;
        }
        DeviceKey key = keys.Of(host.address);
        auto found = at.constFind(key.key);
        if (found == at.cend()) {
            found = at.insert(key.key, seen.size());
            seen.push_back({});
        }
        DeviceSeen& device = seen[*found];
        device.key = std::move(key);
        device.address = host.address;
        const QString name = IsKnownValue(host.hostName) ? host.hostName.trimmed() : QString();
        if (!name.isEmpty() && !device.names.contains(name)) {
            device.names << name;
        }
        if (IsKnownValue(host.vendor) && !host.vendor.isEmpty()) {
            device.vendor = host.vendor;
        }
    }
    return seen;
}

// What the file's upsert does row by row, for all the scan's devices of a
// site at once: the devices there are brought up to date (a name already
// listed is not added again; the vendor and details are the latest), the
// others added. Only a writer that holds the site's lock (LockSiteDevices)
// runs it, so no other adds a device of the site meanwhile, and the update
// needs no order of its own to stay clear of deadlocks. $1 is the site.
constexpr char kMergeDevices[] =
    "WITH updated AS (UPDATE device AS d SET hw_address = s.hw_address, address = s.address, "
    "first_seen = coalesce(d.first_seen, s.seen), "
    "last_seen = greatest(coalesce(d.last_seen, 0), s.seen), "
    "names = CASE WHEN s.names = '' OR d.names = s.names OR "
    "position(E'\\n' || s.names || E'\\n' IN E'\\n' || d.names || E'\\n') > 0 "
    "THEN d.names WHEN d.names = '' THEN s.names "
    "ELSE (SELECT string_agg(n, E'\\n' ORDER BY o) FROM (SELECT n, min(o) AS o FROM "
    "unnest(string_to_array(d.names || E'\\n' || s.names, E'\\n')) WITH ORDINALITY "
    "AS t (n, o) WHERE n <> '' GROUP BY n) AS u) END, "
    "vendor = CASE WHEN s.vendor = '' THEN d.vendor ELSE s.vendor END, details = s.details "
    "FROM device_seen AS s WHERE d.site = $1 AND s.site = $1 AND d.key = s.key RETURNING d.key) "
    "INSERT INTO device (site, key, hw_address, address, first_seen, last_seen, names, vendor, "
    "details) SELECT site, key, hw_address, address, seen, seen, names, vendor, details FROM "
    "device_seen WHERE key NOT IN (SELECT key FROM updated)";

// The class of the server's advisory locks on a site's devices (the site's
// hash is the other half); "vtor".
constexpr int kSiteDevicesLock = 0x76746f72;

}  // namespace

pg_conn* ServerHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    // Qt names the type by libpq's typedef or by the struct behind it.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return nullptr;
    }
    return *static_cast<PGconn* const*>(handle.constData());
}

bool ServerConnectionLost(const QSqlDatabase& db) {
    PGconn* conn = ServerHandle(db);
    return conn != nullptr && PQstatus(conn) == CONNECTION_BAD;
}

Fault CopyHosts(const QSqlDatabase& db, qint64 scanId, const std::vector<SavedHost>& hosts) {
    PGconn* conn = ServerHandle(db);
    if (conn == nullptr) {
        return NotAServer();
    }
    const QByteArray scan = QByteArray::number(scanId) + '\t';
    return Copy(
        conn,
        "COPY host (scan_id, address, answered, answer, workgroup, host_name, user_name, "
        "mac, ports, hw_address, vendor) FROM STDIN",
        hosts.size(), [&](std::size_t i, QByteArray& line) {
            const SavedHost& host = hosts[i];
            line += scan;
            AppendNumber(line, host.address);
            line += host.answered ? "\t1" : "\t0";
            for (const QString* text : {&host.answer, &host.workgroup, &host.hostName, &host.user,
                                        &host.mac, &host.ports, &host.hwAddress, &host.vendor}) {
                line += '\t';
                AppendField(line, *text);
            }
            line += '\n';
        });
}

Fault ReadServerHosts(const QSqlDatabase& db, qint64 scanId, bool answeredOnly,
                      std::vector<SavedHost>* hosts) {
    PGconn* conn = ServerHandle(db);
    if (conn == nullptr) {
        return NotAServer();
    }
    const char* sql =
        answeredOnly
            ? "SELECT address, answered, answer, workgroup, host_name, user_name, mac, ports, "
              "hw_address, vendor FROM host WHERE scan_id = $1 AND answered <> 0 ORDER BY "
              "row_order"
            : "SELECT address, answered, answer, workgroup, host_name, user_name, mac, ports, "
              "hw_address, vendor FROM host WHERE scan_id = $1 ORDER BY row_order";
    const Result result = WithParameter(conn, sql, QByteArray::number(scanId));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        return FaultOf(conn, result.get());
    }
    const int rows = PQntuples(result.get());
    hosts->reserve(hosts->size() + static_cast<std::size_t>(rows));
    // Most cells of a large scan repeat a few values: one copy of each.
    std::array<QString, 8> last;
    for (int row = 0; row < rows; ++row) {
        SavedHost host;
        host.address =
            static_cast<std::uint32_t>(QByteArray(PQgetvalue(result.get(), row, 0)).toLongLong());
        host.answered = qstrcmp(PQgetvalue(result.get(), row, 1), "0") != 0;
        const std::array<QString*, 8> fields = {&host.answer,    &host.workgroup, &host.hostName,
                                                &host.user,      &host.mac,       &host.ports,
                                                &host.hwAddress, &host.vendor};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const int column = static_cast<int>(i) + 2;
            const QUtf8StringView utf8(PQgetvalue(result.get(), row, column),
                                       PQgetlength(result.get(), row, column));
            if (!QAnyStringView::equal(utf8, last[i])) {
                last[i] = utf8.toString();
            }
            *fields[i] = last[i];
        }
        hosts->push_back(std::move(host));
    }
    return {};
}

Fault LockSiteDevices(const QSqlDatabase& db, const QString& site) {
    PGconn* conn = ServerHandle(db);
    if (conn == nullptr) {
        return NotAServer();
    }
    static const QByteArray lock = QByteArrayLiteral("SELECT pg_advisory_xact_lock(") +
                                   QByteArray::number(kSiteDevicesLock) +
                                   QByteArrayLiteral(", hashtext($1))");
    return SiteCommand(conn, lock.constData(), site);
}

Fault ReadServerDeviceKeys(const QSqlDatabase& db, const QString& site, QSet<QString>* keys) {
    PGconn* conn = ServerHandle(db);
    if (conn == nullptr) {
        return NotAServer();
    }
    const Result result =
        WithParameter(conn, "SELECT key FROM device WHERE site = $1", site.toUtf8());
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        return FaultOf(conn, result.get());
    }
    const int rows = PQntuples(result.get());
    keys->clear();
    keys->reserve(rows);
    for (int row = 0; row < rows; ++row) {
        keys->insert(
            QString::fromUtf8(PQgetvalue(result.get(), row, 0), PQgetlength(result.get(), row, 0)));
    }
    return {};
}

Fault UpdateServerDevices(const QSqlDatabase& db, const ScanRecord& record,
                          const DeviceKeys& keys) {
    PGconn* conn = ServerHandle(db);
    if (conn == nullptr) {
        return NotAServer();
    }
    const std::vector<DeviceSeen> seen = DevicesSeen(record, keys);
    if (seen.empty()) {
        return {};
    }
    if (Fault fault = Command(
            conn,
            "CREATE TEMP TABLE IF NOT EXISTS device_seen (site TEXT, key TEXT, hw_address TEXT, "
            "address BIGINT, seen BIGINT, names TEXT, vendor TEXT, details TEXT) ON COMMIT "
            "DELETE ROWS")) {
        return fault;
    }
    const QByteArray when =
        QByteArray::number(record.startedAt.isValid() ? record.startedAt.toMSecsSinceEpoch() : 0);
    if (Fault fault = Copy(conn, "COPY device_seen FROM STDIN", seen.size(),
                           [&](std::size_t i, QByteArray& line) {
                               const DeviceSeen& device = seen[i];
                               AppendField(line, record.site);
                               line += '\t';
                               AppendField(line, device.key.key);
                               line += '\t';
                               AppendField(line, device.key.hwAddress);
                               line += '\t';
                               AppendNumber(line, device.address);
                               line += '\t' + when + '\t';
                               AppendField(line, device.names.join(QLatin1Char('\n')));
                               line += '\t';
                               AppendField(line, device.vendor);
                               line += '\t';
                               AppendField(line, device.key.details);
                               line += '\n';
                           })) {
        return fault;
    }
    if (Fault fault = LockSiteDevices(db, record.site)) {
        return fault;
    }
    return SiteCommand(conn, kMergeDevices, record.site);
}

}  // namespace vantor::history
