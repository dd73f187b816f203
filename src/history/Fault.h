#pragma once

// Why the history could not be read or written, in the user's words.

#include <QSqlError>
#include <QString>

namespace vantor::history {

enum class FaultKind {
    None,
    Corrupt,         // damaged or not a database: moved aside, a new one made
    Busy,            // another program holds the database longer than we wait
    ReadOnly,        // the file or its folder cannot be written
    Full,            // no room left on its disk
    NewerSchema,     // written by a newer version of the program
    UnknownLayout,   // a layout no version of the program writes
    Unreachable,     // the server cannot be reached (down, refused, cut off)
    Authentication,  // the server refused the user or its password
    Other,
};

struct Fault {
    FaultKind kind = FaultKind::None;
    QString text;  // one line: why, and which file

    explicit operator bool() const { return kind != FaultKind::None; }
};

// The kind of an error of the SQLite driver.
FaultKind KindOf(const QSqlError& error);
// The kind of an SQLite result code (primary or extended).
FaultKind KindOfCode(int code);
// The kind of a PostgreSQL error, from its SQLSTATE code (empty when the
// server gave none, as when connecting fails) and message; connectionLost
// when the connection is gone.
FaultKind KindOfServerError(const QString& sqlState, const QString& message, bool connectionLost);

// The message shown once for a fault; empty for none.
QString FaultMessage(const Fault& fault, const QString& path);
// The same for a fault that kept a scan out of the history.
QString SaveFaultMessage(const Fault& fault, const QString& path);

}  // namespace vantor::history
