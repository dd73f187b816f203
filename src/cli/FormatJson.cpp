#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/Export.h"
#include "cli/Formats.h"
#include "cli/Request.h"
#include "cli/TerminalText.h"
#include "engine/CellTexts.h"
#include "engine/IpAddress.h"
#include "hostinfo/KindRules.h"

namespace vantor::cli {

namespace {

QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// The kind's code ("printer", "tv", ...), null where kinds were not identified.
QJsonValue KindValue(const QString& cell) {
    const std::optional<hostinfo::DeviceKind> kind = hostinfo::KindOfText(cell);
    return kind ? QJsonValue(hostinfo::KindCode(*kind)) : QJsonValue(QJsonValue::Null);
}

// Why the row has its kind, one line a matching rule; none where kinds were
// not identified.
QJsonArray EvidenceLines(const engine::ResultRows& rows, int row) {
    if (!hostinfo::KindOfText(rows.GetCell(row, engine::kColumnKind))) {
        return {};
    }
    return QJsonArray::fromStringList(hostinfo::IdentifyRow(rows, row).evidence);
}

QJsonObject Host(const engine::ResultRows& rows, int row, const ScanFacts& facts) {
    const bool portScanRan = facts.portScanRan;
    const int mark = rows.RowMark(row);
    const bool replied = mark == engine::kMarkReplied;
    const bool alive = mark != engine::kMarkNoReply;
    return QJsonObject{
        {QStringLiteral("address"), rows.RowAddress(row)},
        {QStringLiteral("reply"), replied},
        {QStringLiteral("workgroup"), CellValue(rows.GetCell(row, engine::kColumnWorkGroup))},
        {QStringLiteral("hostName"), CellValue(rows.GetCell(row, engine::kColumnHostName))},
        {QStringLiteral("user"), CellValue(rows.GetCell(row, engine::kColumnUser))},
        {QStringLiteral("mac"), CellValue(rows.GetCell(row, engine::kColumnMac))},
        {QStringLiteral("vendor"), CellValue(rows.GetCell(row, engine::kColumnVendor))},
        {QStringLiteral("label"), TextOrNull(rows.GetCell(row, engine::kColumnLabel))},
        {QStringLiteral("kind"), KindValue(rows.GetCell(row, engine::kColumnKind))},
        {QStringLiteral("model"), TextOrNull(rows.GetCell(row, engine::kColumnModel).trimmed())},
        {QStringLiteral("services"), QJsonArray::fromStringList(rows.RowEvidence(row).services)},
        {QStringLiteral("evidence"), EvidenceLines(rows, row)},
        {QStringLiteral("known"), facts.knownAddresses.contains(rows.RowAddress(row))},
        {QStringLiteral("answer"), AnswerText(mark)},
        {QStringLiteral("ports"),
         portScanRan && alive ? QJsonValue(OpenPorts(rows.GetCell(row, engine::kColumnPort)))
                              : QJsonValue(QJsonValue::Null)},
    };
}

}  // namespace

QByteArray ResultsAsJson(const engine::ResultRows& rows, const ScanFacts& facts) {
    QJsonArray hosts;
    for (int row = 0; row < rows.RowCount(); ++row) {
        hosts.append(Host(rows, row, facts));
    }
    const QJsonObject document{
        {QStringLiteral("version"), kProgramVersion},
        {QStringLiteral("startedAt"), facts.startedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("durationMs"), facts.durationMs},
        {QStringLiteral("scanned"), QJsonObject{{QStringLiteral("start"), facts.firstIp},
                                                {QStringLiteral("end"), facts.lastIp}}},
        {QStringLiteral("hosts"), hosts},
    };
    return JsonWithUnsafeCharactersEscaped(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QByteArray ResultsAsExportText(const engine::ResultRows& rows, const ScanFacts& facts) {
    return app::BuildExportText(rows, facts.firstIp, facts.lastIp).toUtf8();
}

}  // namespace vantor::cli
