#pragma once

// TSendDataThread: the worker of one host-information pass. It walks the
// rows present when the pass starts; a replied host in the local subnet gets
// a node-status request and up to WaitTime milliseconds for its own answer, a
// replied host elsewhere gets a reverse lookup on the lookup pool. After the
// last row it waits until the late answers have had their grace and the
// lookups have ended or reached their bound; then (or at once after a stop)
// FinishHostInfo fills the still empty cells.
//
// The worker never touches rows, display or the TNbt itself: every such step
// runs on the main thread, which checks there that the TNbt and the row still
// exist.

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "hostinfo/PassTracker.h"
#include "hostinfo/SameSubnet.h"
#include "hostinfo/Tlookup_name.h"
#include "net/NeighbourTable.h"

namespace vantor::hostinfo {

class TNbt;
class VendorRegistry;

// The neighbour table as one pass read it; nothing when it could not be read.
using NeighbourSnapshot = std::optional<std::vector<net::NeighbourEntry>>;

// What a pass takes from its TNbt when it starts.
struct PassSettings {
    QString localIP;
    int waitTime = 0;
    MaskSource maskSource;
    std::chrono::milliseconds answerGrace{0};
    std::chrono::milliseconds lookupBound{0};
    int queryWindow = 1;
    // Identify hosts beyond NetBIOS: neighbour table, vendor, names of local hosts.
    bool extended = false;
    std::function<NeighbourSnapshot()> neighbourSource;
    const VendorRegistry* vendors = nullptr;
};

// Owned by its TNbt, which joins it before letting it go: a reference to the
// worker therefore never outlives the thread it names.
class TSendDataThread {
public:
    TSendDataThread(TNbt& nbt, PassSettings settings, std::shared_ptr<PassTracker> pass);
    ~TSendDataThread();
    TSendDataThread(const TSendDataThread&) = delete;
    TSendDataThread& operator=(const TSendDataThread&) = delete;

    void Start();
    // True once the pass has run its last step.
    [[nodiscard]] bool HasEnded() const { return ended_.load(); }
    void Join();

    // Any thread: the pass ends before its next row, and no longer waits for
    // late answers or lookups at its end.
    void RequestStop() {
        stop_.store(true);
        pass_->EndEarly();
    }
    [[nodiscard]] bool StopRequested() const { return stop_.load(); }

    // Main thread: a newer scan has taken over; this pass must leave the rows
    // and the display alone from now on, and stops waiting.
    void Supersede();

    [[nodiscard]] const std::shared_ptr<PassTracker>& Pass() const { return pass_; }

private:
    void Run();

    struct RowVisit {
        bool exists = false;
        int mark = 0;
        QString address;
    };

    // Each returns false when the pass must end at once without finishing
    // (the main thread takes no more steps, or the TNbt is closing).
    bool TakeRowCount(int& count);
    bool VisitRow(int index, int progressStep, RowVisit& visit);
    // lookUpName: a local host's reverse lookup starts with the query.
    bool QueryNetBios(const QString& address, bool lookUpName);
    bool LookUpName(const QString& address, LookupKind kind);
    void LoadVendors() const;
    void FinishOnMainThread();
    [[nodiscard]] TNbt* LiveNbt() const;

    TNbt& nbt_;  // outlives the thread; its state is read on the main thread only
    PassSettings settings_;
    std::shared_ptr<PassTracker> pass_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    bool superseded_ = false;  // main thread only
    std::thread thread_;
};

// Main thread: every empty cell of columns 1 to 4 becomes "N/A" when its row
// replied (or answered ARP), else "N/S"; then OnFinished, then ScanFinished
// unless the port scan follows. `neighbours`, read once for the pass when it
// identifies hosts beyond NetBIOS, first gives hardware addresses to the rows
// that have none (or only zeros), and every hardware address its vendor.
void FinishHostInfo(TNbt& nbt, const NeighbourSnapshot* neighbours = nullptr);

}  // namespace vantor::hostinfo
