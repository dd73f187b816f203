#pragma once

// The scan of a parsed command line, on the running application's event
// loop: settings, targets and the output path checked first, then the very
// scan controller and result model the window drives, then the results.

#include <QDateTime>
#include <functional>
#include <optional>

#include "cli/Formats.h"
#include "cli/Messages.h"
#include "cli/Request.h"
#include "history/Devices.h"
#include "history/Record.h"

namespace vantor::cli {

class OutputSink;
class SignalStop;
class TargetSet;

// Returns the exit status (ExitStatus.h). stopSignals, when given, stops the
// scan on SIGINT or SIGTERM.
int RunScan(const CommandLineRequest& request, CommandLineIo& io,
            SignalStop* stopSignals = nullptr);

// A scan's changes as they are told, once the scan has ended.
struct RoundReport {
    // Against the last finished scan of the same targets; only the hosts and
    // kinds that --unknown-only and --alert-on choose.
    history::ScanChanges changes;
    history::DeviceIndex devices;  // the inventory before this scan was saved
    const history::ScanRecord* scan = nullptr;
    ScanFacts facts;
    QDateTime endedAt;
    std::uint64_t scanned = 0;
    int alive = 0;
    bool stopped = false;
};

// What a caller adds to a scan: stoppable is handed the scan's stop (taking
// the exit status) when it starts and nothing when it ends; write replaces
// the changes output; tell runs after the save.
struct RoundHooks {
    std::function<void(std::function<void(int exitCode)>)> stoppable;
    std::function<std::optional<QString>(const RoundReport&)> write;
    std::function<void(const RoundReport&)> tell;
};

// One scan of targets, whose output is checked and opened in sink already.
int RunScanRound(const CommandLineRequest& request, CommandLineIo& io, const TargetSet& targets,
                 OutputSink& sink, const RoundHooks& hooks);

}  // namespace vantor::cli
