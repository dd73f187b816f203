#pragma once

// The driver of a scan. It starts a scan from the range or the custom list,
// stops it, and moves it through its phases, one after the other: the sweep,
// host information, the port scan and, when the options ask what each device
// is, the reading of the open ports the port scan found. Everything here runs on the main
// thread; the phases' workers reach it through main-thread hand-offs.
//
// The controller is free of widgets: the main window and the command-line run
// both drive it through ScanControls.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/ArpOnlyHosts.h"
#include "engine/ScanDisplay.h"

namespace vantor::engine {
class Sweep;
class TScanTcpPortThread;
struct TScanStatus;
}  // namespace vantor::engine
namespace vantor::hostinfo {
class TNbt;
class OpenPortReading;
}  // namespace vantor::hostinfo

namespace vantor::app {

class ResultModel;

// The status text while a port is probed: "Scanning " + address + " Port",
// a full-width colon, the port.
QString PortScanStatusText(const QString& address, const QString& port);

// What the controller needs of the window around it (main thread only).
class ScanControls : public engine::ScanDisplay {
public:
    virtual QString StartIPText() const = 0;
    virtual QString EndIPText() const = 0;
    // The "Customize IP List" check box.
    virtual bool IsListMode() const = 0;
    // Start button hidden and stop button shown while running; the opposite when idle.
    virtual void ShowScanRunning(bool running) = 0;
    // A minimized window comes back when a scan the user started ends in the
    // port-scan phase.
    virtual void RestoreIfMinimized() {}
    // The user is not looking at the results (the window is minimized or
    // another window is active).
    virtual bool IsUserAway() const { return false; }
    // A failure the user must see (e.g. ICMP not allowed).
    virtual void ShowError(const QString& text) = 0;
    // The local host's dotted address, for the subnet test.
    virtual QString LocalIP() const = 0;
};

class ScanController : public QObject, private engine::ScanDisplay {
    Q_OBJECT

public:
    enum class Phase { Idle, Sweep, HostInfo, PortScan, PortReading };

    ScanController(ResultModel& rows, ScanControls& controls, QObject* parent = nullptr);
    ~ScanController() override;

    // Commands.
    void bStartScanClick();
    void bStopScanClick();
    // The File menu's toggle: stop when running, start otherwise. Returns the
    // caption the menu item should now show.
    QString miStartScanClick();
    void Timer1Timer();
    // The "Customize IP List" box changed: running workers see it at their next address.
    void ListModeChanged(bool on);

    [[nodiscard]] Phase CurrentPhase() const { return phase_; }
    [[nodiscard]] bool IsRunning() const { return phase_ != Phase::Idle; }
    // No port-scan thread of this controller is still probing (a stopped
    // scan ends only after its probes in flight).
    [[nodiscard]] bool PortScanEnded() const;
    // Whether the last scan was stopped before its end.
    [[nodiscard]] bool WasStopped() const { return stopped_; }
    // Whether the last scan was started by the auto-refresh timer rather
    // than by the user.
    [[nodiscard]] bool IsAutoRefreshScan() const { return autoRefreshScan_; }

    // Main thread, on close: ends every phase and waits for its threads,
    // running their hand-offs meanwhile. Nothing is reported afterwards.
    void Shutdown();

    // Where the scan reads the kernel's neighbour table and asks it to
    // confirm entries again (tests give a table of their own).
    void SetNeighbourTable(ArpOnlyHosts::Source source, ArpOnlyHosts::MarkStale markStale);

    // Called by the phases.
    void EndOfSweep(engine::Sweep* sweep);
    void HostInfoDone();
    void StartPortScan();
    void PortScanStatus(const engine::TScanStatus& status);
    void PortScanFound(const engine::TScanStatus& status);
    void PortScanDone();
    void PortReadingDone();
    // The finished display; the scan is idle afterwards.
    void ScanFinished() override;

signals:
    void runningChanged(bool running);
    void finished();
    // The current scan's sweep has ended (also for an auto-refresh scan,
    // which reports finished() when it starts and sweeps on quietly).
    void sweepEnded();

private:
    // The display the phases report through: the window's, except that a
    // phase which is no longer the current one cannot end the scan.
    void SetStatusText(const QString& text) override { controls_.SetStatusText(text); }
    void ShowProgress() override { controls_.ShowProgress(); }
    void SetProgressPosition(int position) override { controls_.SetProgressPosition(position); }
    void AdvanceProgress(int step) override { controls_.AdvanceProgress(step); }
    void ShowProgressBusy() override { controls_.ShowProgressBusy(); }
    [[nodiscard]] bool IsProgressVisible() const override { return controls_.IsProgressVisible(); }

    void StartScan(bool autoRefresh);
    // Reads the range into lower_ and upper_; false, with the reason shown,
    // when the scan cannot take it.
    bool TakeRange();
    void PrepareScan();
    void StartSweep();
    void StartHostInfo();
    void RetireEndedSweeps();
    // After the port scan: reads what the open web and SSH ports say, when
    // the options ask for it and a row has one. False when there is nothing
    // to read (the scan then ends as it always has).
    bool StartPortReading();
    // The scan's end after its port phases; a minimized window comes back.
    void EndAfterPorts();
    // After the sweep: waits for the neighbour entries the kernel is still
    // verifying, marks the hosts that answered ARP only, then goes on.
    void CheckNeighbours(std::uint64_t serial, ArpOnlyHosts::Clock::time_point deadline);
    void ContinueAfterSweep();
    [[nodiscard]] bool IsScanned(std::uint32_t networkOrder) const;

    ResultModel& rows_;
    ScanControls& controls_;
    Phase phase_ = Phase::Idle;
    bool shuttingDown_ = false;
    std::shared_ptr<engine::Sweep> sweep_;
    std::vector<std::shared_ptr<engine::Sweep>> retiredSweeps_;
    std::unique_ptr<hostinfo::TNbt> nbt_;
    std::unique_ptr<engine::TScanTcpPortThread> portScanner_;
    std::unique_ptr<hostinfo::OpenPortReading> portReading_;
    ArpOnlyHosts arpOnly_;
    std::optional<ArpOnlyHosts::Source> neighbourSource_;  // set by tests
    std::uint32_t lower_ = 0;
    std::uint32_t upper_ = 0;
    // Set by Stop: a pass that still ends after a stop does not go on into the port scan.
    bool stopped_ = false;
    bool autoRefreshScan_ = false;
    // Counts scan starts; a phase's completion carries the number of its scan.
    std::uint64_t scanSerial_ = 0;
};

}  // namespace vantor::app
