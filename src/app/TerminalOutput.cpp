#include "app/TerminalOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "app/Export.h"

namespace vantor::app {
namespace {

const QString kCsvLineEnd = QStringLiteral("\r\n");

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool StartsLikeFormula(const QString& cell) {
    if (cell.isEmpty()) {
        return false;
    }
    const QChar first = cell.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r';
}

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

QString ReplyText(int mark) {
    return mark == engine::kMarkReplied ? QStringLiteral("yes") : QStringLiteral("no");
}

// The ports the scan found open. The scanner probes the low 16 bits of each
// listed number, so that is the port reported.
QJsonArray OpenPorts(const QString& cell) {
    QJsonArray ports;
    const QStringList parts = cell.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.trimmed().toUInt(&ok);
        if (ok) {
            ports.append(static_cast<int>(value & 0xFFFFu));
        }
    }
    return ports;
}

}  // namespace

QByteArray ResultsAsCsv(const engine::ResultRows& rows) {
    QString text = kCsvHeader + kCsvLineEnd;
    for (int row = 0; row < rows.RowCount(); ++row) {
        QStringList fields{CsvField(rows.RowAddress(row)), ReplyText(rows.RowMark(row))};
        for (int column = engine::kColumnWorkGroup; column < engine::kColumnCount; ++column) {
            fields << CsvField(rows.GetCell(row, column));
        }
        text += fields.join(QLatin1Char(',')) + kCsvLineEnd;
    }
    return text.toUtf8();
}

QByteArray ResultsAsJson(const engine::ResultRows& rows, const QString& firstIp,
                         const QString& endIp) {
    QJsonArray hosts;
    for (int row = 0; row < rows.RowCount(); ++row) {
        hosts.append(QJsonObject{
            {QStringLiteral("address"), rows.RowAddress(row)},
            {QStringLiteral("reply"), rows.RowMark(row) == engine::kMarkReplied},
            {QStringLiteral("workgroup"), rows.GetCell(row, engine::kColumnWorkGroup)},
            {QStringLiteral("hostName"), rows.GetCell(row, engine::kColumnHostName)},
            {QStringLiteral("user"), rows.GetCell(row, engine::kColumnUser)},
            {QStringLiteral("mac"), rows.GetCell(row, engine::kColumnMac)},
            {QStringLiteral("ports"), OpenPorts(rows.GetCell(row, engine::kColumnPort))},
        });
    }
    const QJsonObject document{
        {QStringLiteral("scanned"),
         QJsonObject{{QStringLiteral("start"), firstIp}, {QStringLiteral("end"), endIp}}},
        {QStringLiteral("hosts"), hosts},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QByteArray ResultsAsExportText(const engine::ResultRows& rows, const QString& firstIp,
                               const QString& endIp) {
    return BuildExportText(rows, firstIp, endIp).toUtf8();
}

std::optional<QString> OutputPathProblem(const QString& path) {
    const QFileInfo target(path);
    if (target.isDir()) {
        return QStringLiteral("cannot write the results to \"%1\": %2")
            .arg(path, SystemReason(EISDIR));
    }
    if (!target.exists() && !QFileInfo(target.absolutePath()).isDir()) {
        return QStringLiteral(
                   "cannot write the results to \"%1\": the folder \"%2\" does not "
                   "exist")
            .arg(path, QDir::toNativeSeparators(target.absolutePath()));
    }
    return std::nullopt;
}

std::optional<QString> WriteOutputFile(const QString& path, const QByteArray& bytes) {
    const auto failure = [&path](const QString& reason) {
        return QStringLiteral("cannot write the results to \"%1\": %2").arg(path, reason);
    };
    if (auto problem = OutputPathProblem(path)) {
        return problem;
    }
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile()) {
        // A device or a pipe cannot be replaced by a rename, and must not be.
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            device.write(bytes) != bytes.size()) {
            return failure(device.errorString());
        }
        return std::nullopt;
    }
    // A rename would also replace a file the user may not write.
    if (existing.exists() && !existing.isWritable()) {
        return failure(SystemReason(EACCES));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return failure(file.errorString());
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return failure(file.errorString());
    }
    return std::nullopt;
}

}  // namespace vantor::app
