#pragma once

// A saved scan shown in the result list, read-only: its rows as they were
// saved, named in the window's title, exported with its own range. No scan
// runs for it and nothing of it is saved again.

#include <QString>
#include <utility>

#include "history/Record.h"

namespace vantor::app {

class ResultModel;

// Replaces the list's rows by the scan's, in their saved order.
void ShowSavedRows(ResultModel& rows, const history::ScanRecord& scan);

// Writes a saved host into a new row, as the scan saved it: its answer kind
// and every cell. Returns the row.
int AddSavedHostRow(ResultModel& rows, const history::SavedHost& host);

// "Saved scan of 2026-01-02 03:04:05, 10.0.0.1-10.0.0.254 (read-only)", or
// "(read-only, deleted from the history)" once the scan is gone from it.
QString SavedScanCaption(const history::ScanRecord& scan, bool deleted = false);

// The first and last address an export of the scan names: its range as the
// window gave it, otherwise the lowest and highest address of its rows.
std::pair<QString, QString> SavedScanRange(const history::ScanRecord& scan);

}  // namespace vantor::app
