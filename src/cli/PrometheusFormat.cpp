#include "cli/PrometheusFormat.h"

#include <QString>

#include "app/ChangeAlerts.h"

namespace vantor::cli {
namespace {

// A label value in the exposition format: backslash, double quote and line
// feed escaped; no other character needs it.
QString LabelValue(const QString& text) {
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            escaped += QLatin1Char('\\');
            escaped += c;
        } else if (c == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (c != QChar(0)) {
            escaped += c;
        }
    }
    return escaped;
}

QString Gauge(const char* name, const char* help) {
    return QStringLiteral("# HELP %1 %2\n# TYPE %1 gauge\n")
        .arg(QLatin1String(name), QLatin1String(help));
}

}  // namespace

QByteArray RoundAsPrometheus(const RoundReport& report) {
    QString text = Gauge("vantor_host_up",
                         "1: the host answered in the last scan; 0: gone since the scan before.");
    for (const app::Presence& host :
         app::PresenceOf(report.scan->hosts, report.changes, report.devices)) {
        const QString mac = host.key == host.address ? QString() : host.key;
        text += QStringLiteral(
                    "vantor_host_up{address=\"%1\",mac=\"%2\",label=\"%3\",vendor=\"%4\"} %5\n")
                    .arg(host.address, mac, LabelValue(host.label), LabelValue(host.vendor))
                    .arg(host.online ? 1 : 0);
    }
    text += Gauge("vantor_scan_duration_seconds", "How long the last scan took.") +
            QStringLiteral("vantor_scan_duration_seconds %1\n")
                .arg(static_cast<double>(report.facts.durationMs) / 1000.0, 0, 'f', 3);
    text += Gauge("vantor_scan_timestamp_seconds", "When the last scan started (Unix time).") +
            QStringLiteral("vantor_scan_timestamp_seconds %1\n")
                .arg(report.facts.startedAt.toSecsSinceEpoch());
    text += Gauge("vantor_scan_addresses", "Addresses the last scan covered.") +
            QStringLiteral("vantor_scan_addresses %1\n").arg(report.scanned);
    text += Gauge("vantor_scan_hosts_up", "Hosts that answered in the last scan.") +
            QStringLiteral("vantor_scan_hosts_up %1\n").arg(report.alive);
    text += Gauge("vantor_scan_stopped", "1 when the last scan was stopped before its end.") +
            QStringLiteral("vantor_scan_stopped %1\n").arg(report.stopped ? 1 : 0);
    const app::ChangeCounts counts = app::CountsOf(report.changes);
    text += Gauge("vantor_scan_changes", "Changes since the scan before, by kind.");
    const struct {
        const char* kind;
        int count;
    } kinds[] = {{"new", counts.added},
                 {"back", counts.back},
                 {"gone", counts.gone},
                 {"changed", counts.changed},
                 {"moved", counts.moved}};
    for (const auto& kind : kinds) {
        text += QStringLiteral("vantor_scan_changes{kind=\"%1\"} %2\n")
                    .arg(QLatin1String(kind.kind))
                    .arg(kind.count);
    }
    return text.toUtf8();
}

}  // namespace vantor::cli
