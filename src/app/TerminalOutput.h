#pragma once

// The results of a scan without a window, in the three forms it writes:
// the window's export text, CSV and JSON.

#include <QByteArray>
#include <QString>
#include <optional>

#include "engine/ResultRows.h"

namespace vantor::app {

// The header of the CSV form; each row follows with its address, "yes" or
// "no" for a reply, and its five cells.
inline const QString kCsvHeader =
    QStringLiteral("IP Address,Reply,WorkGroup Name,Host Name,User,MAC Address,Port");

// RFC 4180 CSV, lines ended by CR LF. Cells come from the network (NetBIOS
// names are any printable bytes), so a cell that a spreadsheet would run as
// a formula (starting with =, +, -, @, tab or CR) gets a leading "'".
QByteArray ResultsAsCsv(const engine::ResultRows& rows);

// One JSON object: the scanned range and one object per row with its
// address, reply, cells and the open ports as numbers.
QByteArray ResultsAsJson(const engine::ResultRows& rows, const QString& firstIp,
                         const QString& endIp);

// The window's export text as its file holds it (UTF-8, CR LF).
QByteArray ResultsAsExportText(const engine::ResultRows& rows, const QString& firstIp,
                               const QString& endIp);

// Whether path can take the results: not a directory, and a new file's
// folder exists. The message names the fault.
std::optional<QString> OutputPathProblem(const QString& path);

// Writes bytes to path. A regular file (or a new one) is replaced in one
// step, so a failure never leaves half a result; a device or a pipe
// (/dev/stdout, a named pipe) is written in place. Returns the message of a
// failure.
std::optional<QString> WriteOutputFile(const QString& path, const QByteArray& bytes);

}  // namespace vantor::app
