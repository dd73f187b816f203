#pragma once

// One connection to the history database. Everything runs on the thread that
// made the object (SQL connections belong to their thread); the Saver gives
// it a thread of its own.
//
// A file that SQLite finds corrupt or not a database is moved aside, with its
// -wal and -shm files, under a name with the time, and a new one is made in
// its place. Every other fault (busy, read-only, full, a newer or unknown
// layout) leaves the file where and as it is and is reported.
//
// A file this user cannot write (another user's, on a read-only mount) is
// still read: listing and comparing work, saving reports the fault. Its -wal
// and -shm files made by this connection go again when it closes, as they do
// after a failed open: another user's journals beside their file would lock
// them out of it.

#include <QElapsedTimer>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "history/Devices.h"
#include "history/Dialect.h"
#include "history/Fault.h"
#include "history/Presence.h"
#include "history/Record.h"

namespace vantor::history {

// Scans kept of each set of targets; older ones go as new ones are saved.
inline constexpr int kDefaultKeptScans = 200;
// How long a statement waits for another program's write to end: ten large
// scans saved at once each wait for all the others.
inline constexpr int kLockWaitMs = 60000;

class Database {
public:
    explicit Database(QString location, int keptScans = kDefaultKeptScans);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    [[nodiscard]] const QString& Path() const { return path_; }
    // The site this history saves scans for and whose devices it reads and
    // edits (see SiteOf); this computer's host name unless set.
    [[nodiscard]] const QString& Site() const { return site_; }
    void SetSite(const QString& site);
    // The scans of each set of targets the next saves keep. A count outside
    // 1 to settings::kMaxHistoryScans keeps the default: a mistaken setting
    // never deletes saved scans.
    void SetKeptScans(int keptScans);
    // Called on this object's thread each time a statement starts waiting
    // for another program's lock.
    void OnLockWait(std::function<void()> observer);
    // How long a statement waits for another program's lock before it fails
    // as busy (kLockWaitMs unless set), on a server as in a file: a scan the
    // server cannot take in that time waits on this computer instead.
    void SetLockWait(std::chrono::milliseconds wait);

    // Opens the file (made when missing, with its folder readable by the user
    // alone) and brings its layout up to date.
    Fault Open();

    // Saves the scan in one transaction and sets record.id; then drops the
    // oldest scans of its site and targets beyond those kept (never a scan
    // still unsent). keys, when given, are the device keys of record's hosts.
    // A record without a site gets this history's, one without a uid a new
    // one. A scan whose uid is already saved is not saved again: record.id
    // is then the saved one's, inside the same transaction, so a scan sent
    // twice is still there once.
    Fault Save(ScanRecord& record, const ScanChanges* changes = nullptr,
               const DeviceKeys* keys = nullptr);

    // The latest complete scan of these targets from the site saved before
    // beforeId (any when 0), with its answering hosts alone: all that a
    // comparison reads. Without a site: this history's.
    std::optional<ScanRecord> Baseline(const QString& site, const QString& targetKey,
                                       qint64 beforeId, Fault* fault);
    std::optional<ScanRecord> Baseline(const QString& targetKey, qint64 beforeId, Fault* fault);
    // The id of the scan Baseline(site, targetKey, 0) gives; 0 when there is none.
    qint64 BaselineId(const QString& site, const QString& targetKey, Fault* fault);
    std::optional<ScanRecord> Load(qint64 id, Fault* fault);
    // Newest first; of one site when site is not empty.
    std::vector<ScanSummary> List(Fault* fault, const QString& site = {});
    // The ids of the scans marked unsent, oldest first.
    std::vector<qint64> Unsent(Fault* fault);
    // Clears the unsent mark once the scan is in the shared history.
    Fault MarkSent(qint64 id);
    Fault Remove(qint64 id);
    // The scan's new and gone counts, as compared with its baseline now.
    Fault SetChangeCounts(qint64 id, const ScanChanges& changes);
    // The same counts as numbers; -1 for nothing compared.
    Fault SetCounts(qint64 id, int newCount, int goneCount);
    // Whether a scan of that uid is saved.
    bool HasScan(const QString& uid, Fault* fault);

    // The device inventory of this history's site, by key (see ReadDevices
    // for keysOnly).
    Fault Devices(DeviceIndex* devices, bool keysOnly = false);
    // This site's devices the user has marked (see ReadMarkedDevices).
    Fault MarkedDevices(DeviceIndex* devices);
    // This site's device of device->key as saved (left as given when there
    // is none), and the saved scans that looked for it (see ReadPresence).
    Fault DeviceWithPresence(Device* device, std::vector<Sighting>* presence);
    // Runs read on a file's connection with this history's site (see
    // Devices.h for reads); a read-only file of the first layout has no
    // devices, and read is not run. A server's store has no such connection:
    // use the reads above.
    Fault ReadDeviceTables(const std::function<Fault(sqlite3*, const QString& site)>& read);
    // Whether the site's inventory has a device of that key (see DeviceLookup).
    bool HasDevice(const QString& site, const QString& key, Fault* fault);
    // Applies every edit to the device its target names, all in one
    // transaction: none is applied when one fails.
    Fault EditDevices(const std::vector<std::pair<QString, DeviceEdit>>& edits);

    // Where a corrupt file was moved, once; empty when none was.
    QString TakeMovedAside();

private:
    Fault OpenOnce();
    Fault OpenServer();
    void ApplyServerLockWait();
    Fault DriverMissing() const;
    Fault LayoutFault(const QSqlError& error) const;
    [[nodiscard]] std::function<Fault(const QSqlError&)> ServerFaults() const;
    Fault OpenReadOnly();
    Fault OpenConnection(const QString& name, const QString& options);
    Fault CheckLayout(QSqlDatabase& db, int* version);
    // A read-only file of a layout before sites: its scans and devices read
    // as this history's site's.
    Fault ShowAsCurrentLayout(QSqlDatabase& db, int version);
    static int WaitForLock(void* self, int attempts);
    Fault FaultOf(const QSqlError& error) const;
    void Close();
    bool MoveAside();
    // Runs op; when it meets a corrupt file, moves the file aside, opens a new
    // one and runs op once more.
    // A write after a read-only open tries to open for writing again: the
    // file may have become writable meanwhile.
    template <typename Op>
    Fault WithRecovery(Op op, bool writes = false);
    // Runs body(db) inside a write transaction, rolled back when it
    // returns a fault.
    template <typename Body>
    Fault InWriteTransaction(Body body);
    Fault SaveOnce(ScanRecord& record, const ScanChanges* changes, const DeviceKeys& keys);
    Fault Prune(const QString& site, const QString& targetKey);
    // The id of the saved scan of that uid; 0 when there is none.
    qint64 IdOfUid(QSqlDatabase& db, const QString& uid, Fault* fault);
    std::optional<ScanRecord> LoadWhere(const QString& where, const QVariantList& values,
                                        bool answeredOnly, Fault* fault);

    QString path_;
    QString site_;
    Dialect dialect_;
    int keptScans_;
    QString connection_;
    bool open_ = false;
    bool readOnly_ = false;
    bool hasDevices_ = true;  // false: a read-only file of the first layout
    QString movedAside_;
    std::optional<DeviceLookup> deviceLookup_;  // prepared on first use, gone on Close
    // A server's device keys, read once for a comparison's many look-ups.
    static constexpr qint64 kServerKeysFreshMs = 5000;
    std::optional<QSet<QString>> serverKeys_;
    QString serverKeysSite_;
    QElapsedTimer serverKeysRead_;
    std::function<void()> onLockWait_;
    std::chrono::steady_clock::time_point lockWaitStart_;
    std::chrono::milliseconds lockWait_{kLockWaitMs};
    // Whether the -wal and -shm files were there before this connection opened.
    std::array<bool, 2> companionsBefore_{};
};

}  // namespace vantor::history
