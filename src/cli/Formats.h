#pragma once

// The results of a scan without a window in the forms it writes at its end:
// the window's export text, CSV and JSON. (The list form is written while the
// scan runs: AliveStream.)

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include "app/ChangesJson.h"
#include "app/ExportCsv.h"
#include "engine/ResultRows.h"

namespace vantor::cli {

// The CSV form is the window's CSV export.
using app::AnswerText;
using app::CsvField;
using app::kCsvHeader;
using app::ResultsAsCsv;

// What the JSON form tells about the scan besides its rows.
struct ScanFacts {
    QString firstIp;  // first and last address scanned
    QString lastIp;
    QDateTime startedAt;  // UTC
    qint64 durationMs = 0;
    bool portScanRan = false;
    // The rows whose device the user has marked known, by address.
    QSet<QString> knownAddresses;
};

using app::CellValue;
using app::OpenPorts;

// One JSON object: version, startedAt (ISO 8601, UTC), durationMs, the
// scanned range, and one object per row. A cell without a value (the
// window's "N/A", "N/S" and "[不知]" texts, or empty) is null; so are the
// ports when no port scan ran for the row. Each row also tells the user's
// label of its device (null for none, otherwise the text as given),
// whether the user marked the device known, and what kind of device it is:
// kind ("printer", "tv", ..., "unknown"; null where kinds were not
// identified: --no-kinds, no host information, no reply), model (null for
// none), services (the DNS-SD types it announces) and evidence (one line a
// matching rule, the deciding one first; empty where kinds were not
// identified).
QByteArray ResultsAsJson(const engine::ResultRows& rows, const ScanFacts& facts);

// The window's export text as its file holds it (UTF-8, CR LF).
QByteArray ResultsAsExportText(const engine::ResultRows& rows, const ScanFacts& facts);

}  // namespace vantor::cli
