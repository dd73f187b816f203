#include "cli/HistoryFormats.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

#include "app/SafeText.h"
#include "cli/Formats.h"
#include "cli/TerminalText.h"

namespace vantor::cli {
namespace {

using history::ChangedHost;
using history::MovedHost;
using history::SavedHost;
using history::ScanSummary;

const QString kLineEnd = QStringLiteral("\r\n");

QString Address(const SavedHost& host) {
    return QHostAddress(host.address).toString();
}

QString Time(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QJsonValue Count(int count) {
    return count < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(count);
}

QString CountText(int count) {
    return count < 0 ? QStringLiteral("-") : QString::number(count);
}

// As wide as the longest site name listed, within reason.
int SiteWidth(const std::vector<ScanSummary>& scans, const CellCleaner& clean) {
    constexpr qsizetype kWidest = 24;
    qsizetype width = 4;
    for (const ScanSummary& scan : scans) {
        width = std::max(width, std::min(kWidest, clean(scan.site).size()));
    }
    return static_cast<int>(width);
}

QByteArray ScanListText(const std::vector<ScanSummary>& scans, const CellCleaner& clean) {
    const int siteWidth = -SiteWidth(scans, clean);
    QString text = QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9")
                       .arg(QStringLiteral("ID"), 6)
                       .arg(QStringLiteral("Started (UTC)"), -19)
                       .arg(QStringLiteral("Seconds"), 8)
                       .arg(QStringLiteral("Hosts"), 7)
                       .arg(QStringLiteral("Alive"), 7)
                       .arg(QStringLiteral("New"), 6)
                       .arg(QStringLiteral("Gone"), 6)
                       .arg(QStringLiteral("Site"), siteWidth)
                       .arg(QStringLiteral("Targets")) +
                   kLineEnd;
    for (const ScanSummary& scan : scans) {
        const double seconds = static_cast<double>(scan.startedAt.msecsTo(scan.endedAt)) / 1000.0;
        text +=
            QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8  %9%10")
                .arg(scan.id, 6)
                .arg(scan.startedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), -19)
                .arg(seconds, 8, 'f', 1)
                .arg(scan.hostCount, 7)
                .arg(scan.aliveCount, 7)
                .arg(CountText(scan.newCount), 6)
                .arg(CountText(scan.goneCount), 6)
                .arg(clean(scan.site), siteWidth)
                .arg(clean(scan.targets), scan.partial ? QStringLiteral(" (stopped)") : QString()) +
            kLineEnd;
    }
    return text.toUtf8();
}

QByteArray ScanListCsv(const std::vector<ScanSummary>& scans, const CellCleaner& clean) {
    QString text =
        QStringLiteral("ID,Started,Ended,Stopped,Targets,Source,Hosts,Alive,New,Gone,Site") +
        kLineEnd;
    for (const ScanSummary& scan : scans) {
        const QStringList fields{QString::number(scan.id),
                                 Time(scan.startedAt),
                                 Time(scan.endedAt),
                                 scan.partial ? QStringLiteral("yes") : QStringLiteral("no"),
                                 CsvField(clean(scan.targets)),
                                 CsvField(clean(scan.source)),
                                 QString::number(scan.hostCount),
                                 QString::number(scan.aliveCount),
                                 scan.newCount < 0 ? QString() : QString::number(scan.newCount),
                                 scan.goneCount < 0 ? QString() : QString::number(scan.goneCount),
                                 CsvField(clean(scan.site))};
        text += fields.join(QLatin1Char(',')) + kLineEnd;
    }
    return text.toUtf8();
}

QByteArray ScanListJson(const std::vector<ScanSummary>& scans, const CellCleaner& clean) {
    QJsonArray list;
    for (const ScanSummary& scan : scans) {
        list.append(QJsonObject{
            {QStringLiteral("id"), scan.id},
            {QStringLiteral("startedAt"), Time(scan.startedAt)},
            {QStringLiteral("endedAt"), Time(scan.endedAt)},
            {QStringLiteral("stopped"), scan.partial},
            {QStringLiteral("targets"), clean(scan.targets)},
            {QStringLiteral("source"), clean(scan.source)},
            {QStringLiteral("hosts"), scan.hostCount},
            {QStringLiteral("alive"), scan.aliveCount},
            {QStringLiteral("new"), Count(scan.newCount)},
            {QStringLiteral("gone"), Count(scan.goneCount)},
            {QStringLiteral("site"), clean(scan.site)},
        });
    }
    return JsonWithUnsafeCharactersEscaped(
        QJsonDocument(QJsonObject{{QStringLiteral("scans"), list}})
            .toJson(QJsonDocument::Indented));
}

// The host's cells in the order of the result columns.
QStringList Cells(const SavedHost& host, const CellCleaner& clean) {
    return {clean(host.workgroup), clean(host.hostName), clean(host.user), clean(host.mac),
            clean(host.ports)};
}

QString TextLine(const QString& kind, const SavedHost& host, const CellCleaner& clean) {
    QStringList cells = Cells(host, clean);
    cells.removeAll(QString());
    return QStringLiteral("%1 %2 %3")
               .arg(kind, -8)
               .arg(Address(host), -15)
               .arg(cells.join(QStringLiteral("  ")))
               .trimmed() +
           kLineEnd;
}

QString WhatChanged(const ChangedHost& host, const CellCleaner& clean) {
    QStringList parts;
    if (host.hostNameChanged) {
        parts << QStringLiteral("host name %1 -> %2")
                     .arg(clean(host.before.hostName), clean(host.now.hostName));
    }
    if (host.hardwareChanged) {
        const bool hw = !host.now.hwAddress.isEmpty() && !host.before.hwAddress.isEmpty();
        parts << QStringLiteral("MAC %1 -> %2")
                     .arg(clean(hw ? host.before.hwAddress : host.before.mac),
                          clean(hw ? host.now.hwAddress : host.now.mac));
    }
    return parts.join(QStringLiteral("; "));
}

QByteArray ChangesText(const history::ScanChanges& changes, const CellCleaner& clean) {
    QString text;
    if (changes.hasBaseline) {
        text += QStringLiteral("Changes since %1: %2 new, %3 gone, %4 changed, %5 moved, %6 back")
                    .arg(Time(changes.since))
                    .arg(changes.added.size())
                    .arg(changes.gone.size())
                    .arg(changes.changed.size())
                    .arg(changes.moved.size())
                    .arg(changes.back.size()) +
                kLineEnd;
    } else {
        text += QStringLiteral("Nothing to compare with: every host is new (%1)")
                    .arg(changes.added.size()) +
                kLineEnd;
    }
    for (const SavedHost& host : changes.added) {
        text += TextLine(QStringLiteral("new"), host, clean);
    }
    for (const SavedHost& host : changes.back) {
        text += TextLine(QStringLiteral("back"), host, clean);
    }
    for (const SavedHost& host : changes.gone) {
        text += TextLine(QStringLiteral("gone"), host, clean);
    }
    for (const MovedHost& host : changes.moved) {
        text += QStringLiteral("%1 %2 %3 from %4")
                    .arg(QStringLiteral("moved"), -8)
                    .arg(Address(host.now), -15)
                    .arg(host.hwAddress, Address(host.before)) +
                kLineEnd;
    }
    for (const ChangedHost& host : changes.changed) {
        text += QStringLiteral("%1 %2 %3")
                    .arg(QStringLiteral("changed"), -8)
                    .arg(Address(host.now), -15)
                    .arg(WhatChanged(host, clean)) +
                kLineEnd;
    }
    return text.toUtf8();
}

QString CsvLine(const QString& kind, const SavedHost& host, const SavedHost* before,
                const CellCleaner& clean, bool moved = false) {
    QStringList fields{kind, Address(host)};
    for (const QString& cell : Cells(host, clean)) {
        fields << CsvField(cell);
    }
    fields << (before != nullptr ? CsvField(clean(before->hostName)) : QString())
           << (before != nullptr ? CsvField(clean(before->mac)) : QString())
           << (moved ? Address(*before) : QString());
    return fields.join(QLatin1Char(',')) + kLineEnd;
}

QByteArray ChangesCsv(const history::ScanChanges& changes, const CellCleaner& clean) {
    QString text = QStringLiteral(
                       "Change,IP Address,WorkGroup Name,Host Name,User,MAC Address,Port,"
                       "Previous Host Name,Previous MAC Address,Previous IP Address") +
                   kLineEnd;
    for (const SavedHost& host : changes.added) {
        text += CsvLine(QStringLiteral("new"), host, nullptr, clean);
    }
    for (const SavedHost& host : changes.back) {
        text += CsvLine(QStringLiteral("back"), host, nullptr, clean);
    }
    for (const SavedHost& host : changes.gone) {
        text += CsvLine(QStringLiteral("gone"), host, nullptr, clean);
    }
    for (const MovedHost& host : changes.moved) {
        text += CsvLine(QStringLiteral("moved"), host.now, &host.before, clean, true);
    }
    for (const ChangedHost& host : changes.changed) {
        text += CsvLine(QStringLiteral("changed"), host.now, &host.before, clean);
    }
    return text.toUtf8();
}

QByteArray ChangesJson(const history::ScanChanges& changes, bool portScanRan,
                       const CellCleaner& clean) {
    return JsonWithUnsafeCharactersEscaped(
        QJsonDocument(ChangesObject(changes, portScanRan, clean)).toJson(QJsonDocument::Indented));
}

}  // namespace

CellCleaner CleanerFor(OutputFormat format, bool toTerminal) {
    if (toTerminal) {
        return [](const QString& text) { return TerminalSafe(text); };
    }
    if (format == OutputFormat::Json) {
        return WithoutNul;
    }
    return app::FileSafe;
}

QByteArray ScanListAs(OutputFormat format, const std::vector<ScanSummary>& scans,
                      const CellCleaner& clean) {
    switch (format) {
        case OutputFormat::Csv:
            return ScanListCsv(scans, clean);
        case OutputFormat::Json:
            return ScanListJson(scans, clean);
        case OutputFormat::Text:
        case OutputFormat::List:
        case OutputFormat::Prometheus:
            break;
    }
    return ScanListText(scans, clean);
}

QByteArray ChangesAs(OutputFormat format, const history::ScanChanges& changes, bool portScanRan,
                     const CellCleaner& clean) {
    switch (format) {
        case OutputFormat::Csv:
            return ChangesCsv(changes, clean);
        case OutputFormat::Json:
            return ChangesJson(changes, portScanRan, clean);
        case OutputFormat::Text:
        case OutputFormat::List:
        case OutputFormat::Prometheus:
            break;
    }
    return ChangesText(changes, clean);
}

}  // namespace vantor::cli
