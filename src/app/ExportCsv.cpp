#include "app/ExportCsv.h"

#include <QFileInfo>
#include <QStringList>

#include "app/Export.h"
#include "app/SafeText.h"

namespace vantor::app {
namespace {

const QString kCsvLineEnd = QStringLiteral("\r\n");

// The cells in the header's order.
constexpr int kCsvCells[] = {
    engine::kColumnWorkGroup, engine::kColumnHostName, engine::kColumnLabel, engine::kColumnUser,
    engine::kColumnMac,       engine::kColumnPort,     engine::kColumnVendor};

bool StartsLikeFormula(const QString& cell) {
    if (cell.isEmpty()) {
        return false;
    }
    const QChar first = cell.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r';
}

}  // namespace

QString CsvField(const QString& cell) {
    QString text = StartsLikeFormula(cell) ? QLatin1Char('\'') + cell : cell;
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       text != cell;
    if (!quote) {
        return text;
    }
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString AnswerText(int mark) {
    switch (mark) {
        case engine::kMarkReplied:
            return QStringLiteral("echo");
        case engine::kMarkArpOnly:
            return QStringLiteral("arp");
        default:
            return QStringLiteral("none");
    }
}

namespace {

QString CsvLine(const engine::ResultRows& rows, int row) {
    QStringList fields{CsvField(rows.RowAddress(row)), rows.RowMark(row) == engine::kMarkReplied
                                                           ? QStringLiteral("yes")
                                                           : QStringLiteral("no")};
    // NetBIOS names come padded to 15 characters; the fixed-width text
    // export keeps the padding, a CSV cell has no use for it. The label
    // is the user's text, kept as typed.
    for (const int column : kCsvCells) {
        const QString cell = rows.GetCell(row, column);
        fields << CsvField(column == engine::kColumnLabel ? cell : cell.trimmed());
    }
    fields << AnswerText(rows.RowMark(row));
    for (const int column : {engine::kColumnKind, engine::kColumnModel}) {
        fields << CsvField(rows.GetCell(row, column).trimmed());
    }
    return fields.join(QLatin1Char(',')) + kCsvLineEnd;
}

// Enough lines a piece that a /16 is written in a hundred or so writes.
constexpr qsizetype kCsvPieceChars = 32 * 1024;

}  // namespace

bool ProduceCsvText(const engine::ResultRows& rows,
                    const std::function<bool(const QString&)>& sink) {
    QString piece = kCsvHeader + kCsvLineEnd;
    for (int row = 0; row < rows.RowCount(); ++row) {
        piece += CsvLine(rows, row);
        if (piece.size() >= kCsvPieceChars) {
            if (!sink(FileSafe(piece))) {
                return false;
            }
            piece.resize(0);
        }
    }
    return piece.isEmpty() || sink(FileSafe(piece));
}

QByteArray ResultsAsCsv(const engine::ResultRows& rows) {
    QByteArray csv;
    ProduceCsvText(rows, [&csv](const QString& piece) {
        csv += piece.toUtf8();
        return true;
    });
    return csv;
}

QString ExportCsvFileName(const QString& chosen) {
    const QString name = QFileInfo(chosen).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool isCsv = dot >= 0 && QStringView(name).sliced(dot) == QLatin1String(".csv");
    return isCsv ? chosen : chosen + QStringLiteral(".csv");
}

std::optional<QString> WriteCsvFile(const QString& path, const engine::ResultRows& rows) {
    return WriteExportWith(
        path, [&rows](const ExportLineSink& sink) { return ProduceCsvText(rows, sink); });
}

}  // namespace vantor::app
