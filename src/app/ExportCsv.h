#pragma once

// The result list as CSV: the command line's CSV form and the window's
// File, Export in CSV. Widget-free.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

#include "engine/ResultRows.h"

namespace vantor::app {

// The header of the CSV form; each row follows with its address, "yes" or
// "no" for an echo reply, its cells (the user's label beside the host name,
// as the window shows it), its vendor, how it answered, and the kind and
// model of device (empty where device kinds were not identified). New
// columns go at the end, so that readers by position keep working.
inline const QString kCsvHeader = QStringLiteral(
    "IP Address,Reply,WorkGroup Name,Host Name,Label,User,MAC Address,Port,Vendor,Answer,Kind,"
    "Model");

// One CSV field: quoted when needed, a leading "'" before what a spreadsheet
// would run as a formula.
QString CsvField(const QString& cell);

// How a row's host answered: "echo", "arp" (neighbour table only) or "none".
QString AnswerText(int mark);

// RFC 4180 CSV, lines ended by CR LF, rows in the list's order. Cells come
// from the network (NetBIOS names are any printable bytes), so a cell that a
// spreadsheet would run as a formula (starting with =, +, -, @, tab or CR)
// gets a leading "'"; NUL characters are dropped.
QByteArray ResultsAsCsv(const engine::ResultRows& rows);
// The same text handed to sink in pieces of whole lines, so that a large list
// is never held whole as text; a sink that returns false ends it there, and
// so does the result false.
bool ProduceCsvText(const engine::ResultRows& rows,
                    const std::function<bool(const QString&)>& sink);

// ".csv" is appended unless the file name's extension is exactly ".csv".
QString ExportCsvFileName(const QString& chosen);

// As WriteExportFile, with the CSV form.
std::optional<QString> WriteCsvFile(const QString& path, const engine::ResultRows& rows);

}  // namespace vantor::app
