#pragma once

// The hosts and devices of a scan on a PostgreSQL server, written and read
// through libpq on the connection Qt's driver holds: a 65,536-row scan is
// 720,000 values, which COPY sends in one stream where row-by-row inserts
// would take many seconds.

#include <QSet>
#include <QSqlDatabase>
#include <vector>

#include "history/Devices.h"
#include "history/Fault.h"
#include "history/Record.h"

struct pg_conn;

namespace vantor::history {

// The libpq connection under a Qt SQL connection; null if it is none.
pg_conn* ServerHandle(const QSqlDatabase& db);
// Whether the connection to the server is gone.
bool ServerConnectionLost(const QSqlDatabase& db);

// Inserts every host of the scan, inside the caller's transaction.
Fault CopyHosts(const QSqlDatabase& db, qint64 scanId, const std::vector<SavedHost>& hosts);

// The hosts of a saved scan in the order saved; answeredOnly leaves out
// those that did not answer.
Fault ReadServerHosts(const QSqlDatabase& db, qint64 scanId, bool answeredOnly,
                      std::vector<SavedHost>* hosts);

// Waits for the other writers of the site's devices to end their
// transactions, and holds them off until this one ends. Every writer of a
// server's devices takes it first.
Fault LockSiteDevices(const QSqlDatabase& db, const QString& site);

// The keys of the site's devices: a comparison looks up every host that
// arrived, 65,536 on a first scan.
Fault ReadServerDeviceKeys(const QSqlDatabase& db, const QString& site, QSet<QString>* keys);

// Brings every answering host of the saved scan into the inventory in one
// statement, inside the caller's transaction, as UpdateDevices does a file's.
Fault UpdateServerDevices(const QSqlDatabase& db, const ScanRecord& record, const DeviceKeys& keys);

}  // namespace vantor::history
