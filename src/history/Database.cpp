#include "history/Database.h"

#include <sqlite3.h>

#include <QAtomicInteger>
#include <QDateTime>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <algorithm>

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

const QString kScanColumns = QStringLiteral(
    "id, started_at, ended_at, partial, targets, target_key, source, host_count, alive_count, "
    "new_count, gone_count, settings, site, uid, unsent");

// The latest complete scan of a set of targets from a site saved before an id
// (any when 0).
const QString kBaselineWhere = QStringLiteral(
    "site = ? AND target_key = ? AND partial = 0 AND (? = 0 OR id < ?) ORDER BY id DESC LIMIT 1");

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
                QSet<QString> keys;
                if (Fault readFault = ReadServerDeviceKeys(
                        QSqlDatabase::database(connection_, false), site, &keys)) {
                    return readFault;
                }
                serverKeys_ = std::move(keys);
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
        if (dialect_ == Dialect::Postgres) {
            if (Fault fault = LockSiteDevices(db, site_)) {
                return fault;
            }
        }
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
