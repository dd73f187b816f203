#pragma once

// The desktop notice of what an auto-refresh scan found changed, for a user
// who is not looking at the window: when to give it and what it says. How it
// reaches the desktop is the sender's business.

#include <QString>
#include <optional>

#include "history/Record.h"

namespace vantor::app {

struct DesktopNotice {
    QString title;
    QString body;

    friend bool operator==(const DesktopNotice&, const DesktopNotice&) = default;
};

// Puts a notice on the desktop, or leaves it when the desktop has no way to
// show it.
class NoticeSender {
public:
    virtual ~NoticeSender() = default;
    virtual void Send(const DesktopNotice& notice) = 0;
};

// The circumstances of a comparison with the last scan.
struct NoticeOccasion {
    bool autoRefreshScan = false;  // started by the timer, not by the user
    bool markingChanges = false;   // "Mark changes since the last scan"
    bool windowAway = false;       // minimized or not the active window
};

// Any host new, gone or changed.
bool HasChanges(const history::ScanChanges& changes);

// A notice only for an auto-refresh scan that found changes while changes
// are marked and the user is elsewhere; its body is the window's summary.
std::optional<DesktopNotice> ChangeNoticeFor(const history::ScanChanges& changes,
                                             const NoticeOccasion& occasion);

}  // namespace vantor::app
