#pragma once

#include <QString>

namespace vantor::history {

// The history database of this user: history.db in the program's data folder
// ($XDG_DATA_HOME/vantor-ipscan, by default ~/.local/share/vantor-ipscan).
QString DefaultDatabasePath();

// The site a history saves scans for: the one configured (the Site option or
// --site), or this computer's host name when none is.
QString SiteOf(const QString& configured);

}  // namespace vantor::history
