#include "app/ChangeAlerts.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "settings/Global.h"

namespace vantor::app {
namespace {

QString Dotted(std::uint32_t address) {
    return QHostAddress(address).toString();
}

QString KeyOf(const history::SavedHost& host) {
    return host.hwAddress.isEmpty() ? Dotted(host.address) : host.hwAddress;
}

template <typename List>
void KeepIf(List& list, bool keep) {
    if (!keep) {
        list.clear();
    }
}

}  // namespace

std::optional<unsigned> ParseChangeKinds(const QString& text, QString* error) {
    unsigned kinds = 0;
    for (const QString& raw : text.split(QLatin1Char(','))) {
        const QString word = raw.trimmed();
        bool found = false;
        for (qsizetype bit = 0; bit < settings::kChangeKindWords.size(); ++bit) {
            if (word.compare(settings::kChangeKindWords[bit], Qt::CaseInsensitive) == 0) {
                kinds |= 1u << bit;
                found = true;
            }
        }
        if (!found) {
            *error = QStringLiteral("\"%1\" is not one of new, gone, changed, moved, back")
                         .arg(word.left(40));
            return std::nullopt;
        }
    }
    return kinds;
}

history::ScanChanges OnlyKinds(history::ScanChanges changes, unsigned kinds) {
    KeepIf(changes.added, (kinds & kChangeNew) != 0);
    KeepIf(changes.gone, (kinds & kChangeGone) != 0);
    KeepIf(changes.changed, (kinds & kChangeChanged) != 0);
    KeepIf(changes.moved, (kinds & kChangeMoved) != 0);
    KeepIf(changes.back, (kinds & kChangeBack) != 0);
    return changes;
}

ChangeCounts CountsOf(const history::ScanChanges& changes) {
    return {static_cast<int>(changes.added.size()), static_cast<int>(changes.gone.size()),
            static_cast<int>(changes.changed.size()), static_cast<int>(changes.moved.size()),
            static_cast<int>(changes.back.size())};
}

QString LabelOf(const history::SavedHost& host, const history::DeviceIndex& devices) {
    auto device = devices.constFind(KeyOf(host));
    if (device == devices.cend() && !host.hwAddress.isEmpty()) {
        // Keyed by its address: its hardware address answered for too many.
        device = devices.constFind(Dotted(host.address));
    }
    return device == devices.cend() ? QString() : device->label;
}

std::vector<Presence> PresenceOf(const std::vector<history::SavedHost>& hosts,
                                 const history::ScanChanges& changes,
                                 const history::DeviceIndex& devices) {
    std::vector<Presence> presence;
    QSet<QString> online;
    auto add = [&](const history::SavedHost& host, bool isOnline) {
        const QString key = KeyOf(host);
        if (!isOnline && online.contains(key)) {
            return;  // gone from one address, answering at another
        }
        online.insert(key);
        presence.push_back(
            {key, LabelOf(host, devices), Dotted(host.address), host.vendor, isOnline});
    };
    for (const history::SavedHost& host : hosts) {
        if (host.answered) {
            add(host, true);
        }
    }
    for (const history::SavedHost& host : changes.gone) {
        add(host, false);
    }
    return presence;
}

QByteArray PresenceJson(const Presence& presence) {
    auto orNull = [](const QString& text) {
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    return QJsonDocument(QJsonObject{{QStringLiteral("label"), orNull(presence.label)},
                                     {QStringLiteral("address"), presence.address},
                                     {QStringLiteral("vendor"), orNull(presence.vendor)},
                                     {QStringLiteral("online"), presence.online}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace vantor::app
