#pragma once

// One connection to the history database. Everything runs on the thread that
// made the object (SQL connections belong to their thread); the Saver gives
// it a thread of its own.
//
// A file that SQLite finds corrupt or not a database is moved aside, with its
// -wal and -shm files, under a name with the time, and a new one is made in
// its place. Every other fault (busy, read-only, full, a newer layout) leaves
// the file where and as it is and is reported.

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

#include "history/Fault.h"
#include "history/Record.h"

namespace vantor::history {

// Scans kept of each set of targets; older ones go as new ones are saved.
inline constexpr int kDefaultKeptScans = 200;
// How long a write waits for another program's write to end.
inline constexpr int kBusyTimeoutMs = 1000;

class Database {
public:
    explicit Database(QString path, int keptScans = kDefaultKeptScans);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] const QString& Path() const { return path_; }
    // The scans of each set of targets the next saves keep; at least 1, so a
    // save never drops the scan it has just written.
    void SetKeptScans(int keptScans);

    // Opens the file (made when missing, with its folder readable by the user
    // alone) and brings its layout up to date.
    Fault Open();

    // Saves the scan in one transaction and sets record.id; then drops the
    // oldest scans of its targets beyond those kept.
    Fault Save(ScanRecord& record, const ScanChanges* changes = nullptr);

    // The latest complete scan of these targets saved before beforeId (any when 0).
    std::optional<ScanRecord> Baseline(const QString& targetKey, qint64 beforeId, Fault* fault);
    std::optional<ScanRecord> Load(qint64 id, Fault* fault);
    // Newest first.
    std::vector<ScanSummary> List(Fault* fault);
    Fault Remove(qint64 id);
    // The scan's new and gone counts, as compared with its baseline now.
    Fault SetChangeCounts(qint64 id, const ScanChanges& changes);

    // Where a corrupt file was moved, once; empty when none was.
    QString TakeMovedAside();

private:
    Fault OpenOnce();
    Fault FaultOf(const QSqlError& error) const;
    void Close();
    bool MoveAside();
    // Runs op; when it meets a corrupt file, moves the file aside, opens a new
    // one and runs op once more.
    template <typename Op>
    Fault WithRecovery(Op op);
    Fault SaveOnce(ScanRecord& record, const ScanChanges* changes);
    Fault Prune(const QString& targetKey);
    std::optional<ScanRecord> LoadWhere(const QString& where, const QVariantList& values,
                                        Fault* fault);
    Fault LoadHosts(ScanRecord& record);

    QString path_;
    int keptScans_;
    QString connection_;
    bool open_ = false;
    QString movedAside_;
};

}  // namespace vantor::history
