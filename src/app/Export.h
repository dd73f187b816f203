#pragma once

// The result list as a fixed-width text file. Widget-free, so that a run
// without a window can export too; the save dialog and the questions around
// it live in app/ui/ExportCommand.

#include <QString>
#include <functional>
#include <optional>

#include "engine/ResultRows.h"

namespace vantor::app {

inline const QString kExportMakerSite = QStringLiteral("https://brackel-software.example/ipscan/");

// The name actually written: ".txt" is appended unless the file name's
// extension (from its last "." on) is exactly ".txt".
QString ExportFileName(const QString& chosen);

// The one width of every field: one more than the longest address or cell
// text of the whole list, and never below 20.
int ExportFieldWidth(const engine::ResultRows& rows);

// Hands the export to sink one line at a time, each ended by CR LF: header
// lines, column captions and one line per row in the list's current order.
// Only one line is held at a time, however long the list. A sink that
// returns false ends the export there; so does the result false.
bool ProduceExportLines(const engine::ResultRows& rows, const QString& firstIp,
                        const QString& endIp, const std::function<bool(const QString&)>& sink);

// The whole file as one text (ProduceExportLines joined).
QString BuildExportText(const engine::ResultRows& rows, const QString& firstIp,
                        const QString& endIp);

// Takes one line of an export (with its line end); false stops the export.
using ExportLineSink = std::function<bool(const QString&)>;

// Writes the lines `produce` hands to its sink as UTF-8: the user's own file
// (or a new one) is replaced in one step, another user's is written in place
// so that its owner and mode stay; failures as WriteExportFile reports them.
std::optional<QString> WriteExportWith(const QString& path,
                                       const std::function<bool(const ExportLineSink&)>& produce);

// Writes the export text as UTF-8, line by line, through WriteExportWith.
// Returns the user-facing message
// "Cannot create file "<path>". <reason>" on failure, nothing on success.
std::optional<QString> WriteExportFile(const QString& path, const engine::ResultRows& rows,
                                       const QString& firstIp, const QString& endIp);

}  // namespace vantor::app
