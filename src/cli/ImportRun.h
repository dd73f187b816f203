#pragma once

// --import-history FILE with --history-db: copies every scan and the device
// marks of a local history file to the store --history-db names, each scan
// once however often it runs.

#include "cli/Messages.h"
#include "cli/Request.h"

namespace vantor::cli {

// The exit status: kExitBadInput for a file that is not there or the store
// itself; kExitNotSaved when the file cannot be read or the store written
// (the scans copied before stay, and the next run copies the rest).
int RunImport(const CommandLineRequest& request, const QString& file, CommandLineIo& io);

}  // namespace vantor::cli
