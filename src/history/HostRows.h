#pragma once

// The hosts of a scan written straight through SQLite's own interface: a
// 65,536-row scan is 720,000 values, and binding each through a QVariant
// takes most of a second.

#include <QSqlDatabase>
#include <cstdint>
#include <vector>

#include "history/Fault.h"
#include "history/Record.h"

struct sqlite3;

namespace vantor::history {

// The SQLite connection under a Qt SQL connection; null if it is none.
sqlite3* NativeHandle(const QSqlDatabase& db);

// Inserts every host of the scan with one prepared statement, inside the
// caller's transaction.
Fault InsertHosts(const QSqlDatabase& db, qint64 scanId, const std::vector<SavedHost>& hosts);

}  // namespace vantor::history
