#pragma once

#include <QString>

namespace vantor::history {

// The history database of this user: history.db in the program's data folder
// ($XDG_DATA_HOME/vantor-ipscan, by default ~/.local/share/vantor-ipscan).
QString DefaultDatabasePath();

// The history a setting names: a server's address or a file, or this
// user's own file when it is empty.
QString DatabaseLocation(const QString& setting);

}  // namespace vantor::history
