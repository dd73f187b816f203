#pragma once

// What a run reads before it scans: its settings and its targets.

#include <optional>

#include "cli/Messages.h"
#include "cli/Request.h"
#include "cli/Targets.h"

namespace vantor::cli {

// The defaults (or the --settings file), then the command line's own options.
// False, after saying why, when the settings file cannot be read.
bool LoadSettings(const CommandLineRequest& request, CommandLineIo& io);

// Every target of the command line, the targets file and the list file,
// merged. Nothing, after saying why, when one is wrong.
std::optional<TargetSet> CollectTargets(const CommandLineRequest& request, CommandLineIo& io);

}  // namespace vantor::cli
