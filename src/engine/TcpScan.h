#pragma once

// The port-scan phase: one thread walks the result rows and, for every row
// that answered the echo, tries a TCP connection to each port of the list,
// one probe at a time. Each probe is reported before it starts, each accepted
// connection is reported as an open port, and the end of the scan is reported
// last, exactly once. All three reports run on the main thread.
//
// The scanner's thread opens each socket, starts its non-blocking connect and
// then only waits, on the named event, for at most the time-out. The main
// thread watches the socket (QSocketNotifier), reports an accepted connection
// and signals the event as soon as the connect completes either way, so a
// refused or accepted probe ends at once and only a silent one waits its full
// time-out. Keeping the watch on the main thread puts the open-port report on
// the thread it is delivered to, between the probe's own status report and
// the next one.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "engine/ResultRows.h"
#include "engine/ScanDisplay.h"

namespace vantor::platform {
class NamedEvent;
}

namespace vantor::engine {

// What a probe is about: the dotted address it connects to and the port's
// text as the port list has it.
struct TScanStatus {
    QString IPText;
    QString PortText;
};

// Set by the scan control's Stop, cleared when a port scan starts. The
// scanner looks at it after every probe.
extern std::atomic<bool> PortScanStopFlag;

// The event every probe waits on for its time-out; a completed connection
// attempt signals it.
inline constexpr const char* kTcpScanWaitEventName = "TCP_SCAN_WAIT_ACK";

class TScanTcpPortThread : public QObject {
public:
    using StatusCallback = std::function<void(const TScanStatus&)>;
    using DoneCallback = std::function<void()>;

    // Main thread. Rows and display must outlive the scan; display may be
    // null (no progress shown). A negative time-out counts as 0.
    TScanTcpPortThread(const QString& portList, int timeoutMs, engine::ResultRows& rows,
                       engine::ScanDisplay* display, QObject* parent = nullptr);
    // Ends a running scan after its current probe without any further report.
    // Never destroy the scanner from inside one of its callbacks.
    ~TScanTcpPortThread() override;

    TScanTcpPortThread(const TScanTcpPortThread&) = delete;
    TScanTcpPortThread& operator=(const TScanTcpPortThread&) = delete;

    // A probe is about to start.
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

    [[nodiscard]] const QStringList& PortList() const { return ports_; }
    [[nodiscard]] int Timeout() const { return timeoutMs_; }

private:
    struct RowToProbe;
    class ConnectWatch;

    void Execute();
    void ScanRows();
    // Main thread.
    [[nodiscard]] RowToProbe ReadRow(int index, int step);
    // False when the scan must end now.
    bool Probe(const QString& address, const QString& portText);
    void WaitForProbeEnd();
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
    std::shared_ptr<platform::NamedEvent> waitEvent_;
    std::unique_ptr<ConnectWatch> watch_;  // main thread only
    TScanStatus status_;                   // main thread only
    std::thread thread_;
    bool started_ = false;  // main thread only
    std::atomic<bool> probeEnded_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> threadEnded_{false};
    bool doneReported_ = false;  // main thread only
};

}  // namespace vantor::engine
