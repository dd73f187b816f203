#pragma once

// The layout of the history database and the steps that bring an older one
// up to date, the same on both stores (Dialect says where they differ). The
// version lives in the schema_version table, and in a file's user_version too.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

#include "history/Dialect.h"

namespace vantor::history {

// The version this program writes; a store of a later version is left alone.
inline constexpr int kSchemaVersion = 5;
// The first version with the device inventory.
inline constexpr int kFirstDeviceVersion = 2;
// The first version with the schema_version table.
inline constexpr int kFirstVersionTable = 3;
// The first version whose scans and devices name their site.
inline constexpr int kFirstSiteVersion = 4;
// The version given to a server's tables of our names that no version of
// ours made: a layout no program writes.
inline constexpr int kForeignLayout = -1;
// The server's advisory lock held while a store is brought up to date.
inline constexpr qint64 kMigrationLock = 0x76616e746f72;  // "vantor"

// The store's version as stored (any integer), or nothing with *error set
// when it cannot be read.
std::optional<int> SchemaVersion(QSqlDatabase& db, Dialect dialect, QSqlError* error);
std::optional<int> ReadVersion(QSqlQuery& query, Dialect dialect, QSqlError* error);

// Runs every step from the store's version to kSchemaVersion in one
// transaction, which also writes the version it reaches. site is the one the
// scans and devices saved before sites get.
QSqlError Migrate(QSqlDatabase& db, Dialect dialect, int fromVersion, const QString& site);

}  // namespace vantor::history
