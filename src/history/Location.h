#pragma once

#include <QString>

namespace vantor::history {

// The history database of this user: history.db in the program's data folder
// ($XDG_DATA_HOME/vantor-ipscan, by default ~/.local/share/vantor-ipscan).
QString DefaultDatabasePath();

// The site a history saves scans for: the one configured (the Site option or
// --site), or this computer's host name when none is.
QString SiteOf(const QString& configured);

// The history a setting names: a server's address or a file, or this
// user's own file when it is empty.
QString DatabaseLocation(const QString& setting);

// The file a scan waits in while the history at location cannot take it:
// this user's own file for a server, none for a file.
QString LocalCopyFor(const QString& location);

}  // namespace vantor::history
