#pragma once

#include <QString>

namespace vantor::history {

// The history database of this user: history.db in the program's data folder
// ($XDG_DATA_HOME/vantor-ipscan, by default ~/.local/share/vantor-ipscan).
QString DefaultDatabasePath();

}  // namespace vantor::history
