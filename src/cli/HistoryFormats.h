#pragma once

// The scan history on the command line: the saved scans (--history) and what
// changed since the last finished scan (--changes), as text, CSV or JSON.

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <vector>

#include "app/ChangesJson.h"
#include "cli/Request.h"
#include "history/Record.h"

namespace vantor::cli {

using app::CellCleaner;
using app::ChangesObject;
using app::LabelLookup;

// The cleaner for output of this form to a terminal or elsewhere: JSON only
// loses NUL, since its writers escape the rest.
CellCleaner CleanerFor(OutputFormat format, bool toTerminal);

QByteArray ScanListAs(OutputFormat format, const std::vector<history::ScanSummary>& scans,
                      const CellCleaner& clean);

// portScanRan: whether ports are a list or null in JSON, as in the results form.
QByteArray ChangesAs(OutputFormat format, const history::ScanChanges& changes, bool portScanRan,
                     const CellCleaner& clean);

}  // namespace vantor::cli
