#pragma once

// The changes of a scan as JSON, as the command line writes them (--changes,
// the watch's round lines) and as every way of telling carries them, for the
// window's auto-refresh and the command line alike.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <functional>

#include "history/Record.h"

namespace vantor::app {

// Makes a cell fit where it goes (no control characters on a terminal, no
// NUL in files).
using CellCleaner = std::function<QString(const QString&)>;
// The user's label of a host's device; given, every host object has "label".
using LabelLookup = std::function<QString(const history::SavedHost&)>;

// A cell in JSON: null for the window's texts of a missing value.
QJsonValue CellValue(const QString& cell);
// The open ports of a port cell.
QJsonArray OpenPorts(const QString& cell);
// The text without NUL characters, for JSON (which escapes the rest).
QString WithoutNul(const QString& text);
// JSON as QJsonDocument writes it, with C1 controls and U+2028/U+2029
// escaped as \uXXXX: the same text for a JSON reader, inert on a terminal.
QByteArray JsonWithUnsafeCharactersEscaped(const QByteArray& json);

// portScanRan: whether ports are a list or null, as in the results form.
QJsonObject ChangesObject(const history::ScanChanges& changes, bool portScanRan,
                          const CellCleaner& clean, const LabelLookup& labelOf = {});

// What a round of repeated scans tells besides its changes.
struct RoundFacts {
    int round = 0;  // 0: not one of numbered rounds, left out
    QDateTime startedAt;
    QDateTime endedAt;
    qint64 durationMs = 0;
    bool stopped = false;
    qint64 scanned = -1;  // addresses swept; below 0 when not counted (null)
    int alive = 0;
    bool portScanRan = false;
};

// One line of JSON: the changes with the round's facts and counts.
QByteArray RoundJson(const history::ScanChanges& changes, const RoundFacts& facts,
                     const LabelLookup& labelOf);

}  // namespace vantor::app
