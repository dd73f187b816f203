#pragma once

// Where SQLite and PostgreSQL differ, and nowhere else: the history's layout
// and statements are written once, in SQLite's words, and the dialect says
// what PostgreSQL needs instead.

#include <QString>

namespace vantor::history {

enum class Dialect { Sqlite, Postgres };

// Whether a history location names a PostgreSQL server rather than a file.
bool IsServerLocation(const QString& location);

// A table's definition as this dialect takes it. On PostgreSQL every
// integer column is BIGINT (addresses from 128.0.0.0 up and millisecond
// times overflow INTEGER there), the rowid key an identity column, and
// SQLite's storage options are dropped.
QString TableDefinition(Dialect dialect, const QString& sqliteDdl);

// Opens a write transaction. SQLite takes the write lock at once, so that
// waiting for another writer happens before anything is written;
// PostgreSQL locks rows as they are written.
QString BeginWrite(Dialect dialect);

// "LIMIT n OFFSET m" with no limit.
QString NoLimit(Dialect dialect);

// The column that gives a scan's hosts in the order they were saved.
QString HostOrder(Dialect dialect);

// The driver of Qt SQL that speaks the dialect, and its Debian package.
QString DriverName(Dialect dialect);
QString DriverPackage(Dialect dialect);

}  // namespace vantor::history
