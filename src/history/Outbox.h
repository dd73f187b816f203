#pragma once

// Scans that wait in this computer's file while the shared history cannot be
// reached, and their way there once it can.
//
// Each scan goes over in a transaction of its own on the shared history and
// is marked sent here only after that transaction committed. A scan the
// shared history already has (its uid is there: the mark was lost after a
// commit) is not saved twice, so sending again after any failure is safe.

#include <QString>

#include "history/Changes.h"
#include "history/Database.h"

namespace vantor::history {

// Compares the scan with the latest finished scan of its site and targets in
// db, then saves it there; changes, when given, receives the comparison.
Fault SaveCompared(Database& db, ScanRecord& record, ScanChanges* changes = nullptr);

struct SendOutcome {
    int sent = 0;     // scans now in the shared history and marked sent here
    int waiting = 0;  // scans still marked unsent here
    Fault fault;      // why sending stopped: the shared history's fault, or this file's
};

// Sends local's unsent scans to shared, oldest first, stopping at the first
// that fails.
SendOutcome SendUnsent(Database& local, Database& shared);

// The one message for a scan kept in this computer's file because the shared
// history at location failed with fault.
QString KeptLocallyMessage(const Fault& fault, const QString& location);

}  // namespace vantor::history
