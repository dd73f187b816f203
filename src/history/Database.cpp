#include "history/Database.h"

#include <sqlite3.h>

#include <QAtomicInteger>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <thread>

#include "history/DatabaseFile.h"
#include "history/HostRows.h"
#include "history/Location.h"
#include "history/Schema.h"
#include "history/ServerDevices.h"
#include "history/ServerLocation.h"
#include "history/ServerRows.h"
#include "settings/Global.h"

namespace vantor::history {
namespace {

constexpr std::array<const char*, 2> kCompanions = {"-wal", "-shm"};

QString NewConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("vantor-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

qint64 ToMs(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

QDateTime FromMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QVariant CountOrNull(bool known, std::size_t count) {
    return known ? QVariant(static_cast<qlonglong>(count))
                 : QVariant(QMetaType::fromType<qlonglong>());
}

// A text column is never NULL: a missing value is the empty text.
QVariant Text(const QString& text) {
    static const QString empty = QStringLiteral("");
    return text.isNull() ? QVariant(empty) : QVariant(text);
}

Fault DamagedUnmovable() {
    return {FaultKind::Other, QStringLiteral("it is damaged and cannot be moved aside")};
}

const QString kScanColumns = QStringLiteral(
    "id, started_at, ended_at, partial, targets, target_key, source, host_count, alive_count, "
    "new_count, gone_count, settings, site, uid, unsent");

// The latest complete scan of a set of targets from a site saved before an id
// (any when 0).
const QString kBaselineWhere = QStringLiteral(
    "site = ? AND target_key = ? AND partial = 0 AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT 1");

// A literal for a statement that takes no bound values (a view).
QString Quoted(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

ScanSummary SummaryOf(const QSqlQuery& query) {
    ScanSummary summary;
    summary.id = query.value(0).toLongLong();
    summary.startedAt = FromMs(query.value(1).toLongLong());
    summary.endedAt = FromMs(query.value(2).toLongLong());
    summary.partial = query.value(3).toBool();
    summary.targets = query.value(4).toString();
    summary.targetKey = query.value(5).toString();
    summary.source = query.value(6).toString();
    summary.hostCount = query.value(7).toInt();
    summary.aliveCount = query.value(8).toInt();
    summary.newCount = query.value(9).isNull() ? -1 : query.value(9).toInt();
    summary.goneCount = query.value(10).isNull() ? -1 : query.value(10).toInt();
    summary.site = query.value(12).toString();
    summary.uid = query.value(13).toString();
    summary.unsent = query.value(14).toBool();
    return summary;
}

}  // namespace

Database::Database(QString path, int keptScans)
    : path_(std::move(path)),
      site_(SiteOf({})),
      dialect_(IsServerLocation(path_) ? Dialect::Postgres : Dialect::Sqlite),
      connection_(NewConnectionName()) {
    SetKeptScans(keptScans);
}

void Database::SetSite(const QString& site) {
    if (site != site_) {
        site_ = site;
        Close();  // a read-only file of an older layout reads as the site's
    }
}

void Database::SetKeptScans(int keptScans) {
    keptScans_ =
        keptScans >= 1 && keptScans <= settings::kMaxHistoryScans ? keptScans : kDefaultKeptScans;
}

void Database::OnLockWait(std::function<void()> observer) {
    onLockWait_ = std::move(observer);
}

// SQLite's busy handler: waits in short steps, up to kLockWaitMs in all.
int Database::WaitForLock(void* self, int attempts) {
    auto& db = *static_cast<Database*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) {
        db.lockWaitStart_ = now;
        if (db.onLockWait_) {
            db.onLockWait_();
        }
    }
    if (now - db.lockWaitStart_ >= std::chrono::milliseconds(kLockWaitMs)) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * std::min(attempts + 1, 10)));
    return 1;
}

Database::~Database() {
    Close();
}

void Database::Close() {
    deviceLookup_.reset();
    serverKeys_.reset();
    open_ = false;
    readOnly_ = false;
    hasDevices_ = true;
    if (!QSqlDatabase::contains(connection_)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
    if (dialect_ == Dialect::Postgres) {
        return;
    }
    // SQLite removes the journals of a file it can write once the last
    // connection closes; those of a file it cannot write stay, so the ones
    // made here go. Those that were there before belong to another
    // connection, and so do both once another program has written pages
    // into the -wal file meanwhile.
    if (IsWritable(path_) || QFileInfo(path_ + QStringLiteral("-wal")).size() > 0) {
        return;
    }
    for (std::size_t i = 0; i < kCompanions.size(); ++i) {
        if (!companionsBefore_[i]) {
            QFile::remove(path_ + QLatin1String(kCompanions[i]));
        }
    }
}

Fault Database::FaultOf(const QSqlError& error) const {
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (dialect_ == Dialect::Sqlite) {
        return {KindOf(error), text};
    }
    if (error.type() == QSqlError::NoError) {
        return {};
    }
    const bool lost = !QSqlDatabase::contains(connection_) ||
                      ServerConnectionLost(QSqlDatabase::database(connection_, false));
    return {KindOfServerError(error.nativeErrorCode(), text.trimmed(), lost), text.trimmed()};
}

Fault Database::Open() {
    if (open_) {
        return {};
    }
    if (dialect_ == Dialect::Postgres) {
        return OpenServer();
    }
    if (!IsWritable(path_)) {
        return OpenReadOnly();
    }
    Fault fault = OpenOnce();
    if (fault.kind == FaultKind::Corrupt) {
        if (!MoveAside()) {
            return DamagedUnmovable();
        }
        fault = OpenOnce();
    }
    // A folder or mount that refuses the journals: the file can still be read.
    if (fault.kind == FaultKind::ReadOnly && !OpenReadOnly()) {
        return {};
    }
    return fault;
}

Fault Database::OpenConnection(const QString& name, const QString& options) {
    for (std::size_t i = 0; i < kCompanions.size(); ++i) {
        companionsBefore_[i] = QFileInfo::exists(path_ + QLatin1String(kCompanions[i]));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(DriverName(dialect_), connection_);
    db.setDatabaseName(name);
    db.setConnectOptions(options);
    if (!db.open()) {
        return FaultOf(db.lastError());
    }
    if (sqlite3* handle = NativeHandle(db)) {
        sqlite3_busy_handler(handle, &Database::WaitForLock, this);
    }
    return {};
}

Fault Database::CheckLayout(QSqlDatabase& db, int* version) {
    QSqlError error;
    const std::optional<int> found = SchemaVersion(db, dialect_, &error);
    if (!found) {
        return FaultOf(error);
    }
    // Checked before anything is written: such a file stays as it is.
    if (*found < 0) {
        return {FaultKind::UnknownLayout, QStringLiteral("layout %1").arg(*found)};
    }
    if (*found > kSchemaVersion) {
        return {FaultKind::NewerSchema, QStringLiteral("layout %1; this program knows up to %2")
                                            .arg(*found)
                                            .arg(kSchemaVersion)};
    }
    *version = *found;
    return {};
}

// SQLite's read-only mode still makes the -shm file of a write-ahead log,
// which a folder this user cannot write refuses; immutable=1 then reads the
// file alone, which holds every scan once its last writer has closed it.
Fault Database::OpenReadOnly() {
    if (IsForeignFile(path_)) {
        return DamagedUnmovable();
    }
    const QString uri = QUrl::fromLocalFile(path_).toString(QUrl::FullyEncoded);
    Fault first;
    for (const QString& query : {QString(), QStringLiteral("?immutable=1")}) {
        Close();
        Fault fault =
            OpenConnection(uri + query, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        int version = 0;
        if (!fault) {
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            fault = CheckLayout(db, &version);
        }
        // The first layout holds every scan; only its devices are missing.
        if (!fault && version < kFirstDeviceVersion - 1) {
            fault = {FaultKind::ReadOnly,
                     QStringLiteral("an older layout, not brought up to date")};
        }
        if (!fault) {
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            fault = ShowAsCurrentLayout(db, version);
        }
        if (!fault) {
            open_ = true;
            readOnly_ = true;
            hasDevices_ = version >= kFirstDeviceVersion;
            return {};
        }
        if (!first) {
            first = fault;
        }
    }
    Close();
    return first.kind == FaultKind::Corrupt ? DamagedUnmovable() : first;
}

// Views in the connection's own temporary schema, which a read-only
// connection may still write, stand in front of the file's tables under the
// same names.
Fault Database::ShowAsCurrentLayout(QSqlDatabase& db, int version) {
    if (version >= kFirstSiteVersion) {
        return {};
    }
    const QString site = Quoted(site_);
    QStringList views = {QStringLiteral("CREATE TEMP VIEW scan AS SELECT *, %1 AS site, "
                                        "'old-' || id AS uid, 0 AS unsent FROM main.scan")
                             .arg(site)};
    if (version >= kFirstDeviceVersion) {
        views << QStringLiteral("CREATE TEMP VIEW device AS SELECT *, %1 AS site FROM main.device")
                     .arg(site);
    }
    QSqlQuery query(db);
    for (const QString& view : views) {
        if (!query.exec(view)) {
            return FaultOf(query.lastError());
        }
    }
    return {};
}

Fault Database::DriverMissing() const {
    if (QSqlDatabase::isDriverAvailable(DriverName(dialect_))) {
        return {};
    }
    return {FaultKind::Other, QStringLiteral("Qt's %1 driver (package %2) is missing")
                                  .arg(dialect_ == Dialect::Sqlite ? QStringLiteral("SQLite")
                                                                   : QStringLiteral("PostgreSQL"),
                                       DriverPackage(dialect_))};
}

// A server's store is never moved aside nor read alone: what it refuses is
// reported, and the next use connects again.
Fault Database::OpenServer() {
    Close();
    if (Fault fault = DriverMissing()) {
        return fault;
    }
    QString refusal;
    const std::optional<ServerLocation> server = ParseServerLocation(path_, &refusal);
    if (!server) {
        return {FaultKind::Other, refusal};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(DriverName(dialect_), connection_);
    db.setHostName(server->host);
    db.setPort(server->port);
    db.setUserName(server->user);
    db.setDatabaseName(server->database);
    db.setConnectOptions(server->options);
    if (!db.open()) {
        return FaultOf(db.lastError());
    }
    QSqlQuery(db).exec(QStringLiteral("SET client_min_messages = warning"));
    int version = 0;
    if (Fault fault = CheckLayout(db, &version)) {
        return fault;
    }
    if (const QSqlError error = Migrate(db, dialect_, version, site_);
        error.type() != QSqlError::NoError) {
        return LayoutFault(error);
    }
    open_ = true;
    return {};
}

// A layout found changed under the migration's lock is told as CheckLayout
// tells it.
Fault Database::LayoutFault(const QSqlError& error) const {
    if (error.driverText() == QLatin1String("unknown layout")) {
        const int version = error.databaseText().section(QLatin1Char(' '), 1).toInt();
        return {version < 0 ? FaultKind::UnknownLayout : FaultKind::NewerSchema,
                error.databaseText()};
    }
    return FaultOf(error);
}

Fault Database::OpenOnce() {
    Close();
    if (Fault fault = DriverMissing()) {
        return fault;
    }
    if (!MakePrivateFolder(QFileInfo(path_).absolutePath())) {
        return {FaultKind::ReadOnly, QStringLiteral("its folder cannot be made")};
    }
    if (IsForeignFile(path_)) {
        return {FaultKind::Corrupt, QStringLiteral("file is not a database")};
    }
    if (const auto refusal = MakePrivateFile(path_)) {
        return {FaultKind::ReadOnly, *refusal};
    }
    if (Fault fault = OpenConnection(path_, {})) {
        return fault;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    int version = 0;
    if (Fault fault = CheckLayout(db, &version)) {
        return fault;
    }
    QSqlQuery query(db);
    // Write-ahead logging lets the window and a command-line run read while
    // the other writes; NORMAL syncing loses at most the last scan on power loss.
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            return FaultOf(query.lastError());
        }
    }
    query.finish();
    if (const QSqlError error = Migrate(db, dialect_, version, site_);
        error.type() != QSqlError::NoError) {
        return LayoutFault(error);
    }
    open_ = true;
    return {};
}

bool Database::MoveAside() {
    Close();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = QStringLiteral("%1.corrupt-%2").arg(path_, stamp);
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = QStringLiteral("%1.corrupt-%2-%3").arg(path_, stamp).arg(n);
    }
    if (!QFile::rename(path_, target)) {
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString companion = path_ + QLatin1String(suffix);
        if (QFileInfo::exists(companion)) {
            QFile::rename(companion, target + QLatin1String(suffix));
        }
    }
    movedAside_ = target;
    return true;
}

QString Database::TakeMovedAside() {
    return std::exchange(movedAside_, QString());
}

template <typename Op>
Fault Database::WithRecovery(Op op, bool writes) {
    if (writes && readOnly_) {
        Close();
    }
    if (Fault fault = Open()) {
        return fault;
    }
    Fault fault = op();
    if (fault.kind == FaultKind::Unreachable) {
        Close();  // the next use connects again
    }
    if (fault.kind == FaultKind::Corrupt) {
        if (readOnly_) {
            return DamagedUnmovable();
        }
        if (!MoveAside()) {
            return fault;
        }
        if (Fault reopened = OpenOnce()) {
            return reopened;
        }
        fault = op();
    }
    return fault;
}

Fault Database::Save(ScanRecord& record, const ScanChanges* changes, const DeviceKeys* keys) {
    std::optional<DeviceKeys> own;
    const DeviceKeys& deviceKeys = keys != nullptr ? *keys : own.emplace(record.hosts);
    return WithRecovery([&] { return SaveOnce(record, changes, deviceKeys); }, true);
}

Fault Database::SaveOnce(ScanRecord& record, const ScanChanges* changes, const DeviceKeys& keys) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    const auto failed = [&](const QSqlQuery& at) {
        const Fault fault = FaultOf(at.lastError());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fault;
    };
    if (!query.exec(BeginWrite(dialect_))) {
        return FaultOf(query.lastError());
    }
    if (record.site.isEmpty()) {
        record.site = site_;
    }
    if (record.uid.isEmpty()) {
        record.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    } else {
        Fault fault;
        const qint64 saved = IdOfUid(db, record.uid, &fault);
        if (fault || saved != 0) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            record.id = saved;
            return fault;
        }
    }
    int alive = 0;
    for (const SavedHost& host : record.hosts) {
        alive += host.answered ? 1 : 0;
    }
    const bool compared = changes != nullptr && changes->hasBaseline;
    query.prepare(
        QStringLiteral(
            "INSERT INTO scan (started_at, ended_at, partial, targets, target_key, settings, "
            "source, host_count, alive_count, new_count, gone_count, site, uid, unsent) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
        (dialect_ == Dialect::Postgres ? QStringLiteral(" RETURNING id") : QString()));
    const QVariantList scanValues = {ToMs(record.startedAt),
                                     ToMs(record.endedAt),
                                     record.partial ? 1 : 0,
                                     Text(record.targets),
                                     Text(record.targetKey),
                                     Text(record.settings),
                                     Text(record.source),
                                     static_cast<qlonglong>(record.hosts.size()),
                                     alive,
                                     CountOrNull(compared, compared ? changes->added.size() : 0),
                                     CountOrNull(compared, compared ? changes->gone.size() : 0),
                                     Text(record.site),
                                     record.uid,
                                     record.unsent ? 1 : 0};
    for (int i = 0; i < scanValues.size(); ++i) {
        query.bindValue(i, scanValues[i]);
    }
    if (!query.exec()) {
        return failed(query);
    }
    const qint64 id = dialect_ == Dialect::Postgres
                          ? (query.next() ? query.value(0).toLongLong() : 0)
                          : query.lastInsertId().toLongLong();
    query.finish();
    Fault fault;
    if (dialect_ == Dialect::Postgres) {
        fault = CopyHosts(db, id, record.hosts);
        if (!fault) {
            fault = UpdateServerDevices(db, record, keys);
        }
    } else {
        fault = InsertHosts(db, id, record.hosts);
        if (!fault) {
            fault = UpdateDevices(NativeHandle(db), record, keys);
        }
    }
    if (fault) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fault;
    }
    if (Fault fault = Prune(record.site, record.targetKey)) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fault;
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return failed(query);
    }
    record.id = id;
    serverKeys_.reset();  // this scan's devices are in now
    return {};
}

qint64 Database::IdOfUid(QSqlDatabase& db, const QString& uid, Fault* fault) {
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT id FROM scan WHERE uid = ?"));
    query.bindValue(0, uid);
    if (!query.exec()) {
        *fault = FaultOf(query.lastError());
        return 0;
    }
    return query.next() ? query.value(0).toLongLong() : 0;
}

// A scan waiting to be sent is the only copy there is: it stays.
Fault Database::Prune(const QString& site, const QString& targetKey) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const QString old =
        QStringLiteral(
            "(SELECT id FROM (SELECT id, unsent FROM scan WHERE site = ? AND target_key = ? "
            "ORDER BY id DESC LIMIT %1 OFFSET ?) AS older WHERE unsent = 0)")
            .arg(NoLimit(dialect_));
    for (const QString& statement : {QStringLiteral("DELETE FROM host WHERE scan_id IN ") + old,
                                     QStringLiteral("DELETE FROM scan WHERE id IN ") + old}) {
        query.prepare(statement);
        query.bindValue(0, site);
        query.bindValue(1, targetKey);
        query.bindValue(2, keptScans_);
        if (!query.exec()) {
            return FaultOf(query.lastError());
        }
    }
    return {};
}

std::optional<ScanRecord> Database::LoadWhere(const QString& where, const QVariantList& values,
                                              bool answeredOnly, Fault* fault) {
    std::optional<ScanRecord> found;
    *fault = WithRecovery([&]() -> Fault {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.prepare(QStringLiteral("SELECT %1 FROM scan WHERE %2").arg(kScanColumns, where));
        for (int i = 0; i < values.size(); ++i) {
            query.bindValue(i, values[i]);
        }
        if (!query.exec()) {
            return FaultOf(query.lastError());
        }
        if (!query.next()) {
            return FaultOf(query.lastError());
        }
        const ScanSummary summary = SummaryOf(query);
        ScanRecord record;
        record.id = summary.id;
        record.startedAt = summary.startedAt;
        record.endedAt = summary.endedAt;
        record.partial = summary.partial;
        record.targets = summary.targets;
        record.targetKey = summary.targetKey;
        record.source = summary.source;
        record.site = summary.site;
        record.uid = summary.uid;
        record.unsent = summary.unsent;
        record.settings = query.value(11).toString();
        query.finish();
        record.hosts.reserve(static_cast<std::size_t>(
            std::max(0, answeredOnly ? summary.aliveCount : summary.hostCount)));
        const QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (Fault hostFault =
                dialect_ == Dialect::Postgres
                    ? ReadServerHosts(db, record.id, answeredOnly, &record.hosts)
                    : ReadHosts(NativeHandle(db), record.id, answeredOnly, &record.hosts)) {
            return hostFault;
        }
        found = std::move(record);
        return {};
    });
    return found;
}

std::optional<ScanRecord> Database::Baseline(const QString& site, const QString& targetKey,
                                             qint64 beforeId, Fault* fault) {
    return LoadWhere(kBaselineWhere, {site, targetKey, beforeId, beforeId}, true, fault);
}

std::optional<ScanRecord> Database::Baseline(const QString& targetKey, qint64 beforeId,
                                             Fault* fault) {
    return Baseline(site_, targetKey, beforeId, fault);
}

qint64 Database::BaselineId(const QString& site, const QString& targetKey, Fault* fault) {
    qint64 id = 0;
    *fault = WithRecovery([&]() -> Fault {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.prepare(QStringLiteral("SELECT id FROM scan WHERE ") + kBaselineWhere);
        for (const QVariant& value : QVariantList{site, targetKey, 0, 0}) {
            query.addBindValue(value);
        }
        if (!query.exec()) {
            return FaultOf(query.lastError());
        }
        id = query.next() ? query.value(0).toLongLong() : 0;
        return FaultOf(query.lastError());
    });
    return id;
}

std::optional<ScanRecord> Database::Load(qint64 id, Fault* fault) {
    return LoadWhere(QStringLiteral("id = ?"), {id}, false, fault);
}

std::vector<ScanSummary> Database::List(Fault* fault, const QString& site) {
    std::vector<ScanSummary> scans;
    *fault = WithRecovery([&]() -> Fault {
        scans.clear();
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT %1 FROM scan WHERE (? = '' OR site = ?) ORDER BY id "
                                     "DESC")
                          .arg(kScanColumns));
        query.bindValue(0, site.isNull() ? QStringLiteral("") : site);
        query.bindValue(1, site);
        if (!query.exec()) {
            return FaultOf(query.lastError());
        }
        while (query.next()) {
            scans.push_back(SummaryOf(query));
        }
        return FaultOf(query.lastError());
    });
    return scans;
}

std::vector<qint64> Database::Unsent(Fault* fault) {
    std::vector<qint64> ids;
    *fault = WithRecovery([&]() -> Fault {
        ids.clear();
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        if (!query.exec(QStringLiteral("SELECT id FROM scan WHERE unsent <> 0 ORDER BY id"))) {
            return FaultOf(query.lastError());
        }
        while (query.next()) {
            ids.push_back(query.value(0).toLongLong());
        }
        return FaultOf(query.lastError());
    });
    return ids;
}

Fault Database::MarkSent(qint64 id) {
    return WithRecovery(
        [&]() -> Fault {
            QSqlQuery query(QSqlDatabase::database(connection_, false));
            query.prepare(QStringLiteral("UPDATE scan SET unsent = 0 WHERE id = ?"));
            query.bindValue(0, id);
            return query.exec() ? Fault{} : FaultOf(query.lastError());
        },
        true);
}

template <typename Body>
Fault Database::InWriteTransaction(Body body) {
    return WithRecovery(
        [&]() -> Fault {
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            QSqlQuery query(db);
            if (!query.exec(BeginWrite(dialect_))) {
                return FaultOf(query.lastError());
            }
            if (Fault fault = body(db)) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
                return fault;
            }
            if (!query.exec(QStringLiteral("COMMIT"))) {
                return FaultOf(query.lastError());
            }
            return {};
        },
        true);
}

Fault Database::Remove(qint64 id) {
    return InWriteTransaction([&](QSqlDatabase& db) -> Fault {
        QSqlQuery query(db);
        for (const QString& statement : {QStringLiteral("DELETE FROM host WHERE scan_id = ?"),
                                         QStringLiteral("DELETE FROM scan WHERE id = ?")}) {
            query.prepare(statement);
            query.bindValue(0, id);
            if (!query.exec()) {
                return FaultOf(query.lastError());
            }
        }
        return {};
    });
}

ServerFaultOf Database::ServerFaults() const {
    return [this](const QSqlError& error) { return FaultOf(error); };
}

Fault Database::Devices(DeviceIndex* devices, bool keysOnly) {
    devices->clear();
    if (dialect_ == Dialect::Postgres) {
        return WithRecovery([&] {
            return ReadServerDevices(
                QSqlDatabase::database(connection_, false), ServerFaults(), site_,
                keysOnly ? DeviceSelection::KeysOnly : DeviceSelection::All, devices);
        });
    }
    return ReadDeviceTables([&](sqlite3* handle, const QString& site) {
        return ReadDevices(handle, site, devices, keysOnly);
    });
}

Fault Database::MarkedDevices(DeviceIndex* devices) {
    devices->clear();
    if (dialect_ == Dialect::Postgres) {
        return WithRecovery([&] {
            return ReadServerDevices(QSqlDatabase::database(connection_, false), ServerFaults(),
                                     site_, DeviceSelection::Marked, devices);
        });
    }
    return ReadDeviceTables([&](sqlite3* handle, const QString& site) {
        return ReadMarkedDevices(handle, site, devices);
    });
}

Fault Database::DeviceWithPresence(Device* device, std::vector<Sighting>* presence) {
    const auto pick = [device](const DeviceIndex& found) {
        if (found.contains(device->key)) {
            *device = found.value(device->key);
        }
    };
    DeviceIndex found;
    if (dialect_ == Dialect::Postgres) {
        return WithRecovery([&]() -> Fault {
            const QSqlDatabase db = QSqlDatabase::database(connection_, false);
            if (Fault fault = ReadServerDevices(db, ServerFaults(), site_, DeviceSelection::OneKey,
                                                &found, device->key)) {
                return fault;
            }
            pick(found);
            return ReadServerPresence(db, ServerFaults(), site_, *device, presence);
        });
    }
    return ReadDeviceTables([&](sqlite3* handle, const QString& site) {
        if (Fault fault = ReadDevice(handle, site, device->key, &found)) {
            return fault;
        }
        pick(found);
        return ReadPresence(handle, site, *device, presence);
    });
}

Fault Database::ReadDeviceTables(const std::function<Fault(sqlite3*, const QString& site)>& read) {
    if (dialect_ == Dialect::Postgres) {
        return {FaultKind::Other, QStringLiteral("not an SQLite file")};
    }
    return WithRecovery([&]() -> Fault {
        if (!hasDevices_) {
            return {};  // a file of the first layout this user cannot bring up to date
        }
        return read(NativeHandle(QSqlDatabase::database(connection_, false)), site_);
    });
}

bool Database::HasDevice(const QString& site, const QString& key, Fault* fault) {
    bool has = false;
    *fault = WithRecovery([&]() -> Fault {
        if (!hasDevices_) {
            return {};  // a file of the first layout this user cannot bring up to date
        }
        if (dialect_ == Dialect::Postgres) {
            // A comparison asks about every host that arrived, 65,536 on a
            // first scan: one read of the keys answers them all, where a
            // round trip each would take minutes. Read again after a while,
            // as other sites add devices.
            if (!serverKeys_ || serverKeysSite_ != site ||
                serverKeysRead_.hasExpired(kServerKeysFreshMs)) {
                DeviceIndex devices;
                if (Fault readFault = ReadServerDevices(QSqlDatabase::database(connection_, false),
                                                        ServerFaults(), site,
                                                        DeviceSelection::KeysOnly, &devices)) {
                    return readFault;
                }
                serverKeys_ = QSet<QString>(devices.keyBegin(), devices.keyEnd());
                serverKeysSite_ = site;
                serverKeysRead_.start();
            }
            has = serverKeys_->contains(key);
            return {};
        }
        if (!deviceLookup_) {
            deviceLookup_.emplace(NativeHandle(QSqlDatabase::database(connection_, false)));
        }
        Fault lookupFault;
        has = deviceLookup_->Has(site, key, &lookupFault);
        return lookupFault;
    });
    return has;
}

Fault Database::EditDevices(const std::vector<std::pair<QString, DeviceEdit>>& edits) {
    serverKeys_.reset();  // an edit may name a device not seen yet
    return InWriteTransaction([&](QSqlDatabase& db) -> Fault {
        for (const auto& [target, edit] : edits) {
            if (Fault fault = dialect_ == Dialect::Postgres
                                  ? EditServerDevice(db, ServerFaults(), site_, target, edit)
                                  : EditDevice(NativeHandle(db), site_, target, edit)) {
                return fault;
            }
        }
        return {};
    });
}

Fault Database::SetChangeCounts(qint64 id, const ScanChanges& changes) {
    return SetCounts(id, changes.hasBaseline ? static_cast<int>(changes.added.size()) : -1,
                     changes.hasBaseline ? static_cast<int>(changes.gone.size()) : -1);
}

bool Database::HasScan(const QString& uid, Fault* fault) {
    qint64 id = 0;
    *fault = WithRecovery([&]() -> Fault {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        Fault lookupFault;
        id = IdOfUid(db, uid, &lookupFault);
        return lookupFault;
    });
    return id != 0;
}

Fault Database::SetCounts(qint64 id, int newCount, int goneCount) {
    return WithRecovery(
        [&]() -> Fault {
            QSqlQuery query(QSqlDatabase::database(connection_, false));
            query.prepare(
                QStringLiteral("UPDATE scan SET new_count = ?, gone_count = ? WHERE id = ?"));
            query.bindValue(0, CountOrNull(newCount >= 0, static_cast<std::size_t>(newCount)));
            query.bindValue(1, CountOrNull(goneCount >= 0, static_cast<std::size_t>(goneCount)));
            query.bindValue(2, id);
            return query.exec() ? Fault{} : FaultOf(query.lastError());
        },
        true);
}

}  // namespace vantor::history
