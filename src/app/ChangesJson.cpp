#include "app/ChangesJson.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QStringList>

#include "app/ChangeAlerts.h"
#include "engine/CellTexts.h"
#include "engine/IpAddress.h"

namespace vantor::app {
namespace {

using history::ChangedHost;
using history::MovedHost;
using history::SavedHost;

QString Address(const SavedHost& host) {
    return QHostAddress(host.address).toString();
}

QString Time(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QJsonObject HostJson(const SavedHost& host, bool replied, bool portScanRan,
                     const CellCleaner& clean, const LabelLookup& labelOf) {
    QJsonObject object{
        {QStringLiteral("address"), Address(host)},
        {QStringLiteral("reply"), replied},
        {QStringLiteral("workgroup"), CellValue(clean(host.workgroup))},
        {QStringLiteral("hostName"), CellValue(clean(host.hostName))},
        {QStringLiteral("user"), CellValue(clean(host.user))},
        {QStringLiteral("mac"), CellValue(clean(host.mac))},
        {QStringLiteral("ports"),
         portScanRan && replied ? QJsonValue(OpenPorts(host.ports)) : QJsonValue(QJsonValue::Null)},
    };
    if (labelOf) {
        object.insert(QStringLiteral("label"), CellValue(clean(labelOf(host))));
    }
    return object;
}

}  // namespace

// The texts the window shows where a value is missing are null; NetBIOS
// names lose the blanks they are padded with.
QJsonValue CellValue(const QString& cell) {
    const QString trimmed = cell.trimmed();
    if (trimmed.isEmpty() || trimmed == engine::kNotAvailableText ||
        trimmed == engine::kNoReplyText || trimmed == engine::kNoNameText) {
        return QJsonValue::Null;
    }
    return trimmed;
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

QString WithoutNul(const QString& text) {
    QString clean = text;
    clean.remove(QChar(u'\0'));
    return clean;
}

QByteArray JsonWithUnsafeCharactersEscaped(const QByteArray& json) {
    QByteArray escaped;
    escaped.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto lead = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        const auto third = i + 2 < json.size() ? static_cast<unsigned char>(json[i + 2]) : 0;
        // In valid UTF-8 these are lead bytes, so no character is cut.
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped += "\\u00" + QByteArray::number(next, 16).toUpper();
            i += 1;
        } else if (lead == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            escaped += third == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            escaped += json[i];
        }
    }
    return escaped;
}

QJsonObject ChangesObject(const history::ScanChanges& changes, bool portScanRan,
                          const CellCleaner& clean, const LabelLookup& labelOf) {
    auto hosts = [&](const std::vector<SavedHost>& list, bool replied) {
        QJsonArray array;
        for (const SavedHost& host : list) {
            // A gone host: the last known cells; it does not answer now.
            array.append(HostJson(host, replied, portScanRan && replied, clean, labelOf));
        }
        return array;
    };
    QJsonArray moved;
    for (const MovedHost& host : changes.moved) {
        QJsonObject object{{QStringLiteral("mac"), host.hwAddress},
                           {QStringLiteral("from"), Address(host.before)},
                           {QStringLiteral("to"), Address(host.now)}};
        if (labelOf) {
            object.insert(QStringLiteral("label"), CellValue(clean(labelOf(host.now))));
        }
        moved.append(object);
    }
    QJsonArray changed;
    for (const ChangedHost& host : changes.changed) {
        QJsonObject object = HostJson(host.now, true, portScanRan, clean, labelOf);
        object.insert(
            QStringLiteral("before"),
            QJsonObject{{QStringLiteral("hostName"), CellValue(clean(host.before.hostName))},
                        {QStringLiteral("mac"), CellValue(clean(host.before.mac))}});
        changed.append(object);
    }
    return QJsonObject{
        {QStringLiteral("since"),
         changes.hasBaseline ? QJsonValue(Time(changes.since)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("new"), hosts(changes.added, true)},
        {QStringLiteral("back"), hosts(changes.back, true)},
        {QStringLiteral("gone"), hosts(changes.gone, false)},
        {QStringLiteral("moved"), moved},
        {QStringLiteral("changed"), changed},
    };
}

QByteArray RoundJson(const history::ScanChanges& changes, const RoundFacts& facts,
                     const LabelLookup& labelOf) {
    QJsonObject object = ChangesObject(changes, facts.portScanRan, WithoutNul, labelOf);
    const ChangeCounts counts = CountsOf(changes);
    if (facts.round > 0) {
        object.insert(QStringLiteral("round"), facts.round);
    }
    object.insert(QStringLiteral("startedAt"), Time(facts.startedAt));
    object.insert(QStringLiteral("endedAt"), Time(facts.endedAt));
    object.insert(QStringLiteral("durationMs"), facts.durationMs);
    object.insert(QStringLiteral("stopped"), facts.stopped);
    object.insert(QStringLiteral("scanned"),
                  facts.scanned < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(facts.scanned));
    object.insert(QStringLiteral("alive"), facts.alive);
    object.insert(QStringLiteral("counts"), QJsonObject{{QStringLiteral("new"), counts.added},
                                                        {QStringLiteral("back"), counts.back},
                                                        {QStringLiteral("gone"), counts.gone},
                                                        {QStringLiteral("changed"), counts.changed},
                                                        {QStringLiteral("moved"), counts.moved}});
    return JsonWithUnsafeCharactersEscaped(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace vantor::app
