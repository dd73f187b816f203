#pragma once

// The scan history on the command line: the saved scans (--history) and what
// changed since the last finished scan (--changes), as text, CSV or JSON.

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <vector>

#include "cli/Request.h"
#include "history/Record.h"

namespace vantor::cli {

// Makes a cell fit where it goes (no control characters on a terminal, no
// NUL in files).
using CellCleaner = std::function<QString(const QString&)>;

// The cleaner for output of this form to a terminal or elsewhere: JSON only
// loses NUL, since its writers escape the rest.
CellCleaner CleanerFor(OutputFormat format, bool toTerminal);

QByteArray ScanListAs(OutputFormat format, const std::vector<history::ScanSummary>& scans,
                      const CellCleaner& clean);

// The user's label of a host's device; given, every host object has "label".
using LabelLookup = std::function<QString(const history::SavedHost&)>;

// The JSON form of --changes as an object, for the watch's round lines.
QJsonObject ChangesObject(const history::ScanChanges& changes, bool portScanRan,
                          const CellCleaner& clean, const LabelLookup& labelOf = {});

// portScanRan: whether ports are a list or null in JSON, as in the results form.
QByteArray ChangesAs(OutputFormat format, const history::ScanChanges& changes, bool portScanRan,
                     const CellCleaner& clean);

}  // namespace vantor::cli
