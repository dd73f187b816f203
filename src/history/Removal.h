#pragma once

// Deleting saved scans. A scan's new and gone counts are against its
// baseline, the last complete scan of its targets before it; when that
// baseline is deleted, the scans that compared with it are compared again
// with the one now before them, so the counts listed stay true.

#include <vector>

#include "history/Database.h"

namespace vantor::history {

// Deletes the scans and their hosts, then recounts the scans whose baseline
// went. Runs on the database's thread; a 65,536-row scan takes a fraction of
// a second to delete and as long again to compare.
Fault RemoveScans(Database& db, const std::vector<qint64>& ids);

}  // namespace vantor::history
