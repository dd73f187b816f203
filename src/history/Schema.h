#pragma once

// The layout of the history database and the steps that bring an older file
// up to date. The version lives in SQLite's user_version.

#include <QSqlDatabase>
#include <QSqlError>
#include <optional>

namespace vantor::history {

// The version this program writes; a file of a later version is left alone.
inline constexpr int kSchemaVersion = 3;
// The first version with the device inventory.
inline constexpr int kFirstDeviceVersion = 2;
// The first version whose scans and devices name their site.
inline constexpr int kFirstSiteVersion = 3;

// The file's version as stored (any integer), or nothing with *error set when
// it cannot be read.
std::optional<int> SchemaVersion(QSqlDatabase& db, QSqlError* error);

// Runs every step from the file's version to kSchemaVersion, each in its own
// transaction with the version it reaches. site is the one the scans and
// devices saved before sites get.
QSqlError Migrate(QSqlDatabase& db, int fromVersion, const QString& site);

}  // namespace vantor::history
