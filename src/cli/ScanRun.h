#pragma once

// The scan of a parsed command line, on the running application's event
// loop: settings, targets and the output path checked first, then the very
// scan controller and result model the window drives, then the results.

#include "cli/Messages.h"
#include "cli/Request.h"

namespace vantor::cli {

class SignalStop;

// Returns the exit status (ExitStatus.h). stopSignals, when given, stops the
// scan on SIGINT or SIGTERM.
int RunScan(const CommandLineRequest& request, CommandLineIo& io,
            SignalStop* stopSignals = nullptr);

}  // namespace vantor::cli
