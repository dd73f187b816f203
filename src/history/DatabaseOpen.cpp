#include "history/Database.h"

// Opening the history: the file (made, checked, moved aside when damaged, read
// alone when this user cannot write it) or the server, and closing it again.

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUrl>
#include <array>
#include <thread>

#include "history/DatabaseFile.h"
#include "history/Schema.h"
#include "history/ServerLocation.h"
#include "history/ServerRows.h"

namespace vantor::history {
namespace {

// The files SQLite keeps beside the history while it is open.
constexpr std::array<const char*, 2> kCompanions = {"-wal", "-shm"};

// A literal for a statement that takes no bound values (a view).
QString Quoted(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

// A large scan's save sorts its devices and its baseline's hosts, and
// stages its devices in a temporary table: memory enough for a /16 keeps
// them off the disk (a server's default spills them, 10 MB each). Notices
// (a table already there) are not the user's concern.
constexpr char kServerSession[] =
    "SELECT set_config('client_min_messages', 'warning', false), "
    "set_config('work_mem', '32MB', false), set_config('temp_buffers', '32MB', false)";

}  // namespace

void Database::SetLockWait(std::chrono::milliseconds wait) {
    lockWait_ = wait;
    if (open_ && dialect_ == Dialect::Postgres) {
        ApplyServerLockWait();
    }
}

// Without a bound a save waits on a server's lock for ever: the command line
// would give it up with the scan in neither history.
void Database::ApplyServerLockWait() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT set_config('lock_timeout', ?, false)"));
    query.addBindValue(QString::number(lockWait_.count()));
    query.exec();
}

Fault DamagedUnmovable() {
    return {FaultKind::Other, QStringLiteral("it is damaged and cannot be moved aside")};
}

// SQLite's busy handler: waits in short steps, up to lockWait_ in all.
int Database::WaitForLock(void* self, int attempts) {
    auto& db = *static_cast<Database*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (attempts == 0) {
        db.lockWaitStart_ = now;
        if (db.onLockWait_) {
            db.onLockWait_();
        }
    }
    if (now - db.lockWaitStart_ >= db.lockWait_) {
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
    QSqlQuery(db).exec(QString::fromLatin1(kServerSession));
    ApplyServerLockWait();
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

}  // namespace vantor::history
