#pragma once

// The history's own thread: its database connection lives there, and jobs
// run there one after the other, so saving a large scan never holds up the
// thread that asked for it.
//
// A history shared by several sites (a server) comes with a file on this
// computer: a scan the shared history cannot take is kept there, marked
// unsent, and the scans kept so are sent before the next one is saved, and
// whenever SendWaiting asks.

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "history/Changes.h"
#include "history/CompactHosts.h"
#include "history/Database.h"
#include "history/Outbox.h"
#include "history/Record.h"

namespace vantor::history {

// The history a job uses, and the file its scans wait in.
struct Where {
    QString location;
    QString localCopy;
};

// The end of one save.
struct SaveOutcome {
    bool saved = false;
    // Saved in this computer's file, to be sent to the shared history later;
    // message says why.
    bool keptLocally = false;
    qint64 scanId = 0;
    ScanChanges changes;  // against the baseline found before saving
    DeviceIndex devices;  // CompareOnly: the inventory before this scan, keys and known marks
    // At most one message for the user: why the history could not be used,
    // or that a damaged file was moved aside (the scan is then saved anyway).
    QString message;
};

class Saver {
public:
    // site: the one the scans are saved for, empty for this computer's (see
    // SiteOf). localCopy: the file a scan waits in while databasePath cannot
    // take it; empty when databasePath is that file itself.
    explicit Saver(QString databasePath, QString site = {}, QString localCopy = {});
    // Finishes the jobs already queued, then ends the thread.
    ~Saver();
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;

    [[nodiscard]] QString Path() const;
    // The jobs posted from now on use the history at location (a file or a
    // server's address) instead, with localCopy as above; those queued
    // before still use the old ones.
    void Relocate(const QString& location, const QString& localCopy);
    // How long the job under way has been waiting for another program's lock
    // on the database, counted from its first wait; zero when it has not waited.
    [[nodiscard]] std::chrono::milliseconds LockWaitSoFar() const;

    // Runs job on the history's thread after the jobs before it.
    void Post(std::function<void(Database&)> job);

    // Compares the scan with its baseline and saves it, keeping the newest
    // keptScans scans of its targets. The count comes with each save, so a
    // changed setting applies from the next save on.
    std::future<SaveOutcome> Save(ScanRecord record, int keptScans = kDefaultKeptScans);
    // Reads the baseline of these targets ahead of their save, e.g. while the
    // scan runs: the save then only checks that no newer one came meanwhile.
    void PrepareBaseline(const QString& targetKey);
    // Compares the scan with its baseline without saving it.
    std::future<SaveOutcome> CompareOnly(const ScanRecord& record);
    // The site of the saves and reads after this call.
    void SetSite(const QString& site);
    // Sends the scans waiting in the local copy; nothing to do without one.
    std::future<SendOutcome> SendWaiting();

private:
    void Run();
    // The baseline read ahead when it is still the latest, otherwise read now.
    std::optional<CompactScan> TakeBaseline(Database& db, const ScanRecord& record, Fault* fault);
    ScanChanges ChangesAgainstBaseline(Database& db, const ScanRecord& record,
                                       const SeenBefore& seen, const DeviceKeys* keys,
                                       Fault* fault);
    // The save in the history itself; the outcome's message tells a fault.
    SaveOutcome SaveHere(Database& db, ScanRecord& record, Fault* fault);
    // The save in the local copy after the shared history at location failed
    // with fault.
    SaveOutcome KeepLocally(ScanRecord& record, const Fault& fault, const QString& location);
    // Makes db and local_ those of where, keeping those already there.
    void Reach(std::unique_ptr<Database>& db, const Where& where);

    struct Prepared {
        QString site;
        QString targetKey;
        // Compact: it is held while the scan's results and their copy fill memory.
        std::optional<CompactScan> baseline;
    };

    mutable std::mutex mutex_;
    QString path_;
    QString localCopy_;
    // Used on the history's thread alone once it runs.
    QString site_;
    std::unique_ptr<Database> local_;
    std::condition_variable wake_;
    std::deque<std::function<void(Database&)>> jobs_;
    // The history and local copy of each queued job, in the same order.
    std::deque<Where> wheres_;
    bool ending_ = false;
    // steady_clock ticks when the job under way first waited; 0 when it has not.
    std::atomic<std::chrono::steady_clock::rep> lockWaitStart_{0};
    std::optional<Prepared> prepared_;  // used on the history's thread alone
    std::thread thread_;
};

// The message for a fault of db (one that kept a scan out of the history
// when saving), and for a damaged file moved aside.
QString MessageFor(Database& db, const Fault& fault, bool saving = false);

}  // namespace vantor::history
