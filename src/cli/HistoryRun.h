#pragma once

// A command-line run and the scan history: the run writes its results first,
// then saves the scan and waits for the save at most kHistoryWaitMs, as long
// as other programs' saves may hold the database and a little more. A wait
// for them is told once it lasts more than a moment. A history that cannot
// be used is told in one message and changes nothing else but the exit
// status, which is kExitNotSaved when the scan is not in the history.

#include <QDateTime>
#include <QSet>
#include <future>
#include <memory>
#include <optional>

#include "cli/Messages.h"
#include "cli/Request.h"
#include "cli/Targets.h"
#include "engine/ResultRows.h"
#include "history/Database.h"
#include "history/Record.h"
#include "history/Saver.h"

namespace vantor::cli {

inline constexpr int kHistoryWaitMs = history::kLockWaitMs + 30000;
// A wait for another program's lock is told after this long.
inline constexpr int kLockNoticeMs = 1000;

// The history database of a run: --history-db, or the user's.
QString HistoryPathOf(const CommandLineRequest& request);
// The site a run saves for and whose devices it reads: --site, or the Site
// option, or this computer's host name.
QString SiteOf(const CommandLineRequest& request);
// The file on this computer where scans wait while the run's history (a
// server) cannot take them; empty when the history is that file itself.
QString LocalCopyOf(const CommandLineRequest& request);

// --history: writes the saved scans (of --site alone when given), newest
// first; the exit status.
int ListHistory(const CommandLineRequest& request, CommandLineIo& io);
// --sync: sends the scans waiting on this computer to the history server;
// kExitNotSaved when some still wait.
int SyncHistory(const CommandLineRequest& request, CommandLineIo& io);

// Whether a save was still running when a run gave up waiting for it; the
// program then ends at once (the unfinished transaction is lost, nothing else).
bool HistorySaveAbandoned();

class ScanHistory {
public:
    ScanHistory(const CommandLineRequest& request, const TargetSet& targets);
    ~ScanHistory();
    ScanHistory(const ScanHistory&) = delete;
    ScanHistory& operator=(const ScanHistory&) = delete;

    // The scan as it ended; nothing is kept when the run neither saves nor
    // compares. A scan to be saved, and not compared first, starts saving at
    // once, while the results are written.
    void Capture(const engine::ResultRows& rows, const QDateTime& startedAt,
                 const QDateTime& endedAt, bool stopped);
    // For --changes: against the last finished scan of the same targets. A
    // history that cannot be read gives no baseline (every host new) and a message.
    history::ScanChanges Changes(CommandLineIo& io);
    // Writes the user's labels into the rows' label cells and returns the
    // addresses of the rows whose device the user marked known. Read from
    // the history whenever there is one, with --no-save too; a history that
    // cannot be read is told and gives no labels.
    QSet<QString> ApplyDeviceMarks(engine::ResultRows& rows, CommandLineIo& io);
    // The whole device inventory (labels included), for telling of changes;
    // empty when it cannot be read.
    history::DeviceIndex Inventory(CommandLineIo& io);
    // The scan as captured.
    [[nodiscard]] const history::ScanRecord& Record() const { return record_; }
    // Saves the scan unless --no-save; false when it was to be saved and is
    // not in the history. resultsWritten words the message.
    bool Save(CommandLineIo& io, bool resultsWritten);

private:
    void StartSaving();
    // Whether the run compares this scan before it is saved and reads it
    // after (a watch, telling of changes, the metrics form).
    [[nodiscard]] bool ReportsChanges() const;
    template <typename T>
    std::optional<T> WaitFor(std::future<T>& future, CommandLineIo& io);

    const CommandLineRequest& request_;
    std::unique_ptr<history::Saver> saver_;
    history::ScanRecord record_;
    std::future<history::SaveOutcome> saving_;  // valid once the save is under way
    bool toldFault_ = false;                    // the history's fault is said once
    bool toldLockWait_ = false;
};

}  // namespace vantor::cli
