#pragma once

// The ping sweep: a pool of worker threads that share one counter of address
// indexes. Each worker claims the next index, pings that address through its
// own ping component and has the main thread add or mark the address's row.
// With "Sweep In Flight" above 1 a worker keeps that many echoes outstanding
// on its socket and claims the next address as soon as one has its answer or
// its time-out (EchoFlight.h); at 1 it waits for each echo before the next.
//
// Each scan gets its own Sweep object, with its own counters: workers of a
// stopped scan that are still finishing their last echo only ever touch the
// Sweep they belong to, so they can neither end a newer sweep early nor run its
// end-of-sweep step.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <deque>

#include "engine/ResultRows.h"
#include "net/Sockets.h"
#include "platform/Adapters.h"

namespace vantor::icmp {
class TPing;
class EchoPipe;
}  // namespace vantor::icmp

namespace vantor::engine {

// What the sweep needs from the main-thread side of a scan. All of it runs on
// the main thread.
struct SweepHost {
    engine::ResultRows* rows = nullptr;
    std::function<void(int step)> advanceProgress;
    // Runs once, after the completion step of the last worker.
    std::function<void()> sweepEnded;
};

class Sweep : public std::enable_shared_from_this<Sweep> {
public:
    // lower/upper: the range, both ends included (ignored in list mode).
    // listMode: the state of the "Customize IP List" check box, kept current by
    // the main thread through SetListMode so that workers need no round trip.
    Sweep(SweepHost host, std::uint32_t lower, std::uint32_t upper, bool listMode);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Main thread: creates count workers, one after the other; each starts at
    // once. Never more workers than there are addresses to sweep: the others
    // would end at their first claim. Returns the empty text, or the text of
    // the first failure to create a worker (the workers created before it run
    // on; no more are created).
    QString StartScanThreads(int count);

    // Main thread: clears the scanning flag and cuts every echo wait short, so
    // that workers end at once whatever the echo time-out.
    void Stop();
    [[nodiscard]] bool IsScanning() const { return scanning_.load(); }
    void SetListMode(bool on) { listMode_.store(on); }

    // Main thread: a newer scan has taken over the rows. The workers still
    // finish their current echo, but no longer touch rows or progress.
    void Retire() {
        Stop();
        retired_ = true;
    }

    // Main thread, before StartScanThreads: the end-of-sweep step.
    void SetSweepEnded(std::function<void()> step) { host_.sweepEnded = std::move(step); }

    // Worker threads that have not yet returned.
    [[nodiscard]] int ThreadsAlive() const { return threadsAlive_.load(); }

    // Main thread: workers not yet completed.
    [[nodiscard]] int RunningWorkers() const { return runningWorkers_; }

    // Main thread: waits for every worker thread to end, running hand-offs
    // meanwhile so that no worker stays blocked on the main thread. Used on
    // close. Returns false when the time-out passed first.
    bool WaitForWorkers(std::chrono::milliseconds timeout);

private:
    struct Worker;
    struct Claimed {
        QString address;
        int progressStep = 0;
        bool listMode = false;
    };

    void WorkerBody(Worker& worker);
    // One address of the sweep; false when the sweep has no more addresses.
    bool SweepNextAddress(Worker& worker);
    // The sweep with many echoes in flight on the worker's pipe.
    void SweepInFlight(Worker& worker, icmp::EchoPipe& pipe);
    bool ClaimAddress(QString& address, int& progressStep, bool& listMode);
    // The next address for a worker with echoes in flight; list mode claims
    // a batch of rows in one hand-off and keeps the rest in batch.
    bool ClaimForFlight(std::deque<Claimed>& batch, Claimed& claimed);
    bool ClaimListBatch(std::uint32_t count, std::deque<Claimed>& batch);
    // Posts the address's progress and, where due, its dead row; false when
    // the address is passed over (no echo).
    bool Announce(const Claimed& claimed);
    void PostReplied(const QString& address, bool listMode);
    void MarkReplied(const QString& address, bool listMode);
    void CompleteWorker(Worker& worker);
    void EndSweep();
    void JoinEndedThreads();

    SweepHost host_;
    const std::uint32_t lower_;
    const std::uint32_t upper_;
    std::atomic<bool> scanning_{true};
    // An eventfd that turns readable on Stop; every worker's echo wait watches it.
    net::Socket wake_;
    std::atomic<bool> listMode_;
    // Set by StartScanThreads before the first worker starts; read-only after.
    int inFlight_ = 1;
    std::vector<platform::Subnet> onLink_;
    std::atomic<std::uint32_t> nextIndex_{0};
    std::atomic<int> threadsAlive_{0};
    int runningWorkers_ = 0;                        // main thread only
    bool ended_ = false;                            // main thread only
    bool retired_ = false;                          // main thread only
    std::vector<std::unique_ptr<Worker>> workers_;  // main thread only
};

}  // namespace vantor::engine
