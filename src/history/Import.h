#pragma once

// Moves a local history onto another store (a PostgreSQL server that several
// sites share): every scan, oldest first, each in its own transaction, and
// the marks the user gave devices. A scan already there (its uid is) is not
// copied again, so an import broken off or run twice leaves every scan there
// once.

#include "history/Database.h"

namespace vantor::history {

struct ImportCount {
    int copied = 0;
    int alreadyThere = 0;
    int markedDevices = 0;
    bool faultInSource = false;  // the fault was reading the local history
};

Fault ImportHistory(Database& from, Database& to, ImportCount* count);

}  // namespace vantor::history
