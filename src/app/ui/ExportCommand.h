#pragma once

// File menu "Export": the save dialog, the ".txt" (or ".csv") rule, the
// overwrite question and the error box around app/Export. While hosts are
// identified beyond NetBIOS the dialog's filter also offers CSV, the command
// line's CSV form.

#include <QString>

#include "engine/ResultRows.h"

class QFileDialog;
class QWidget;

namespace vantor::app {

// Asks for a file through the main window's shared save dialog (which keeps
// the last chosen name between uses) and exports the rows to it. Returns true
// when a file was written; cancel, "No" to the overwrite question and a
// failed write (reported in a message box) return false.
bool ExportResults(QWidget* parent, QFileDialog& saveDialog, const engine::ResultRows& rows,
                   const QString& firstIp, const QString& endIp);

}  // namespace vantor::app
