#pragma once

// A PostgreSQL server named as a history location:
// postgresql://[user@]host[:port]/dbname[?sslmode=...]. Passwords never
// come with it: libpq finds them in ~/.pgpass, PGPASSFILE or PGSERVICE's
// service file, where the user keeps them private.

#include <QString>
#include <optional>

namespace vantor::history {

struct ServerLocation {
    QString host;   // empty: libpq's default (PGHOST, or its socket folder)
    int port = -1;  // -1: libpq's default (PGPORT, or 5432)
    QString user;   // empty: libpq's default (PGUSER, or the login name)
    QString database;
    // libpq's connection options, "key=value" separated by ';' as Qt's
    // driver takes them.
    QString options;
};

// The server the location names, or nothing with *error saying why not.
std::optional<ServerLocation> ParseServerLocation(const QString& location, QString* error);

// The location as shown to the user.
QString ShownLocation(const QString& location);

}  // namespace vantor::history
