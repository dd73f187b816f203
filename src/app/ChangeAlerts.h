#pragma once

// What a scan's changes tell people who are not watching, and how they ask
// for it: the kinds of change they want to hear of, and who is present.
// Shared by the window's auto-refresh and the command line's watch.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "history/Devices.h"
#include "history/Record.h"

namespace vantor::app {

// Bits in the order of settings::kChangeKindWords.
enum ChangeKind : unsigned {
    kChangeNew = 1u << 0,
    kChangeGone = 1u << 1,
    kChangeChanged = 1u << 2,
    kChangeMoved = 1u << 3,
    kChangeBack = 1u << 4,
};
inline constexpr unsigned kEveryChangeKind =
    kChangeNew | kChangeGone | kChangeChanged | kChangeMoved | kChangeBack;

// "new,gone,changed,moved,back" (any of them, in any order) as kinds;
// nothing, with *error naming the bad word, for anything else.
std::optional<unsigned> ParseChangeKinds(const QString& text, QString* error);

// The changes of the chosen kinds only.
history::ScanChanges OnlyKinds(history::ScanChanges changes, unsigned kinds);

// How many of each kind, as the environment of a change command and the
// counts of a watch round give them.
struct ChangeCounts {
    int added = 0;
    int gone = 0;
    int changed = 0;
    int moved = 0;
    int back = 0;

    [[nodiscard]] bool Any() const { return added + gone + changed + moved + back > 0; }
};
ChangeCounts CountsOf(const history::ScanChanges& changes);

// The changes as they are told: the JSON text every way carries, and its counts.
struct ChangeReport {
    QByteArray json;
    ChangeCounts counts;
};

// The user's label of the device at host, or an empty text.
QString LabelOf(const history::SavedHost& host, const history::DeviceIndex& devices);

// Whether a device is home: one per answering host of the scan, and one for
// every host gone since the last scan.
struct Presence {
    QString key;  // the hardware address, or the IPv4 address without one
    QString label;
    QString address;
    QString vendor;
    bool online = false;
};
std::vector<Presence> PresenceOf(const std::vector<history::SavedHost>& hosts,
                                 const history::ScanChanges& changes,
                                 const history::DeviceIndex& devices);
QByteArray PresenceJson(const Presence& presence);

// The ways of telling asked for, as the command line and the window's
// options give them. Passwords never live here: only where to read one.
struct TellingRequest {
    QString command{};        // run with the JSON on its standard input
    QString notifyUrl{};      // HTTP(S) POST of the JSON
    QString notifyHeaders{};  // a file of "Name: value" lines sent with it
    QString mqttUrl{};        // mqtt://[user@]host[:port]/prefix
    QString mqttPasswordFile{};
    unsigned kinds = kEveryChangeKind;

    [[nodiscard]] bool Any() const {
        return !command.isEmpty() || !notifyUrl.isEmpty() || !mqttUrl.isEmpty();
    }
    friend bool operator==(const TellingRequest&, const TellingRequest&) = default;
};

}  // namespace vantor::app
