#pragma once

// Keeping watch: a scan of the same targets every period, each saved and
// compared with the one before, its changes written as one JSON line (the
// --changes form plus the round's number, times and counts) and told the
// ways the user asked for. Rounds never overlap: one that outlasts the period
// is followed at once, and that is said. SIGINT or SIGTERM ends the round
// under way as a stopped scan (saved as partial) and the watch with 130 or
// 143. Telling never stops it.

#include <QByteArray>
#include <memory>

#include "app/ChangeTeller.h"
#include "cli/Messages.h"
#include "cli/Request.h"
#include "cli/ScanRun.h"

namespace vantor::cli {

class SignalStop;
class TargetSet;

// The ways of telling of a command line, fed with its scans' reports.
class ChangeTelling {
public:
    // Nothing, told, when a file or address of the request cannot be used.
    static std::unique_ptr<ChangeTelling> Make(const CommandLineRequest& request,
                                               CommandLineIo& io);

    // round is 0 for a single run.
    void Tell(const RoundReport& report, int round = 0);
    // A single run's wait at its end; says what was not delivered.
    void WaitForDeliveries() { teller_->WaitForDeliveries(); }

private:
    explicit ChangeTelling(std::unique_ptr<app::ChangeTeller> teller)
        : teller_(std::move(teller)) {}

    std::unique_ptr<app::ChangeTeller> teller_;
};

// The JSON object of a round: the --changes form with the round's facts.
QByteArray RoundJson(const RoundReport& report, int round);

// Runs rounds until a stop signal; the exit status.
int RunWatch(const CommandLineRequest& request, CommandLineIo& io, const TargetSet& targets,
             SignalStop* stopSignals);

}  // namespace vantor::cli
