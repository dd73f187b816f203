#pragma once

// Every history test starts with a fresh data folder (XDG_DATA_HOME), so no
// run sees another's history, and builds scans from a few lines.

#include <QString>
#include <initializer_list>

#include "history/Record.h"
#include "support/FreshDataHome.h"

namespace vantor::test {

struct HostLine {
    const char* address;
    bool answered;
    const char* hostName = "";
    const char* mac = "";
};

history::ScanRecord MakeScan(const QString& targetKey, std::initializer_list<HostLine> hosts,
                             bool partial = false);

// A host that answered, as the inventory reads it: its name, hardware
// address and vendor as given (none of them cleaned up).
history::SavedHost AnsweringHost(const char* address, const char* name, const char* hardware,
                                 const char* vendor = "");

// A scan of count answering hosts from 10.0.0.1 on, every cell filled.
history::ScanRecord LargeScan(const QString& targetKey, int count);

}  // namespace vantor::test
