#pragma once

// The port-scan phase: one thread walks the result rows and, for every row
// that answered the echo, tries a TCP connection to each port of the list.
// Each accepted connection is reported as an open port, the status names the
// probe started last, and the end of the scan is reported last, exactly once.
// All reports run on the main thread.
//
// The thread keeps many non-blocking connects in flight at once (a
// ConnectWindow), each with its own time-out; a refused or accepted probe ends
// as soon as its connect completes. Open ports are reported in the order of
// the rows and the port list, exactly as probing one port at a time would
// report them: a probe's result waits until every probe started before it has
// ended. Reports are posted to the main thread, never waited for; the status
// is sent at most ten times a second. Only reading a row waits for the main
// thread, since the probes need its address.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ResultRows.h"
#include "engine/ScanDisplay.h"

namespace vantor::engine {

// What a probe is about: the dotted address it connects to and the port's
// text as the port list has it.
struct TScanStatus {
    QString IPText;
    QString PortText;
};

// Set by the scan control's Stop, cleared when a port scan starts. The
// scanner starts no probe once it is set, and the scan ends when the probes
// in flight have ended; a status not yet shown is dropped.
extern std::atomic<bool> PortScanStopFlag;

// The most connects in flight at once; fewer when the open-file limit leaves
// fewer descriptors free.
inline constexpr std::size_t kMaxProbesInFlight = 256;
// The status text is redrawn at most this often.
inline constexpr std::chrono::milliseconds kStatusInterval{100};

class TScanTcpPortThread : public QObject {
public:
    using StatusCallback = std::function<void(const TScanStatus&)>;
    using DoneCallback = std::function<void()>;

    // Main thread. Rows and display must outlive the scan; display may be
    // null (no progress shown). A negative time-out counts as 0.
    TScanTcpPortThread(const QString& portList, int timeoutMs, engine::ResultRows& rows,
                       engine::ScanDisplay* display, QObject* parent = nullptr);
    // Ends a running scan at once, closing its probes, without any further report.
    // Never destroy the scanner from inside one of its callbacks.
    ~TScanTcpPortThread() override;

    TScanTcpPortThread(const TScanTcpPortThread&) = delete;
    TScanTcpPortThread& operator=(const TScanTcpPortThread&) = delete;

    // The probe started last (the first probe at once, later ones at most
    // every kStatusInterval).
    StatusCallback OnScanStatus;
    // A probe's connection was accepted.
    StatusCallback OnPortOpen;
    // The scan has ended; runs once, whatever ended it.
    DoneCallback OnScanDone;

    // When set, the scanner deletes itself (deleteLater) once its thread has
    // ended after OnScanDone.
    bool FreeOnTerminate = true;

    // Main thread; bind the callbacks first. Later calls do nothing. When the
    // thread cannot be started, OnScanDone still follows from the event loop.
    void Start();

    // The thread has run its course (or never started).
    [[nodiscard]] bool HasEnded() const { return !started_ || threadEnded_.load(); }

    [[nodiscard]] const QStringList& PortList() const { return ports_; }
    [[nodiscard]] int Timeout() const { return timeoutMs_; }

private:
    struct RowToProbe;
    class Prober;

    void Execute();
    void ScanRows();
    // Main thread.
    [[nodiscard]] RowToProbe ReadRow(int index, int step);
    // Prober thread: hands the status to the main thread, replacing one that
    // is still on its way.
    void PostStatus(const TScanStatus& status);
    void PostOpenPorts(std::vector<TScanStatus> open);
    // Main thread: OnScanDone, at most once.
    void DeliverDone();
    // Main thread, once the thread's body has returned.
    void Finish();
    // Runs step on the main thread; false when the scan must end at once
    // (the main thread takes no more steps, or the scanner is going away).
    bool OnMain(const std::function<void()>& step);

    QStringList ports_;
    int timeoutMs_;
    engine::ResultRows& rows_;
    engine::ScanDisplay* display_;
    TScanStatus status_;  // main thread only
    std::mutex statusMutex_;
    TScanStatus latestStatus_;   // under statusMutex_
    bool statusPosted_ = false;  // under statusMutex_
    std::thread thread_;
    bool started_ = false;  // main thread only
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> threadEnded_{false};
    bool doneReported_ = false;  // main thread only
};

}  // namespace vantor::engine
