#include "ScanController.h"

#include <arpa/inet.h>

#include <QCollator>
#include <algorithm>
#include <chrono>

#include "app/ResultModel.h"
#include "engine/IpAddress.h"
#include "engine/Sweep.h"
#include "engine/TcpScan.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/OpenPortReading.h"
#include "settings/Global.h"

namespace vantor::app {

using settings::OptionsSetting;

namespace {

constexpr int kHostInfoWaitTime = 100;  // milliseconds per queried host
// On close, how long the phases get to end their current echo, probe or query.
constexpr std::chrono::milliseconds kShutdownWait{30000};

const QString kStatusSweep = QStringLiteral("Scanning IP Address...");
const QString kStatusHostInfo = QStringLiteral("Scanning IP Information...");
const QString kStatusPortScan = QStringLiteral("Scanning IP Port...");
const QString kCaptionStart = QStringLiteral("Begin Scan");
const QString kCaptionStop = QStringLiteral("Stop Scanning");

// Which range end is lower, compared as the padded address forms with the
// user's collation, as the list sorts them.
bool SortsBefore(const QString& first, const QString& second) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(engine::IPSortKey(first), engine::IPSortKey(second)) < 0;
}

}  // namespace

ScanController::ScanController(ResultModel& rows, ScanControls& controls, QObject* parent)
    : QObject(parent), rows_(rows), controls_(controls) {}

ScanController::~ScanController() {
    Shutdown();
}

void ScanController::bStartScanClick() {
    StartScan(false);
}

void ScanController::StartScan(bool autoRefresh) {
    if (shuttingDown_) {
        return;
    }
    // A range the scan refuses leaves everything as it was: the rows of the
    // last scan, its status and its marks.
    if (!TakeRange()) {
        return;
    }
    autoRefreshScan_ = autoRefresh;
    if (!nbt_) {
        nbt_ = std::make_unique<hostinfo::TNbt>();
        nbt_->SetListView(&rows_);
        nbt_->SetDisplay(this);
        if (neighbourSource_) {
            nbt_->SetNeighbourSource(*neighbourSource_);
        }
    }
    // A pass or port scan of the last scan that is still ending must not
    // write into the new rows or end the new scan.
    nbt_->AbandonHostInfo();
    ++scanSerial_;
    stopped_ = false;
    phase_ = Phase::Sweep;
    controls_.ShowScanRunning(true);
    emit runningChanged(true);
    PrepareScan();
}

bool ScanController::TakeRange() {
    const QString start = controls_.StartIPText();
    const QString end = controls_.EndIPText();
    const bool ascending = SortsBefore(start, end);
    try {
        lower_ = engine::IPToInt(ascending ? start : end);
        upper_ = engine::IPToInt(ascending ? end : start);
    } catch (const std::exception& error) {
        // The address edits always hold four octets; a list-mode scan ignores the range.
        lower_ = upper_ = 0;
        if (!controls_.IsListMode()) {
            controls_.ShowError(QString::fromStdString(error.what()));
            return false;
        }
    }
    if (!controls_.IsListMode()) {
        if (const auto tooLarge = engine::RangeTooLarge(lower_, upper_)) {
            controls_.ShowError(*tooLarge);
            return false;
        }
    }
    return true;
}

void ScanController::PrepareScan() {
    if (controls_.IsListMode()) {
        rows_.BlankCells();
    } else {
        rows_.RemoveAll();
    }
    rows_.ResetSortState();
    StartSweep();
    if (phase_ == Phase::Sweep) {
        controls_.SetStatusText(kStatusSweep);
        controls_.ShowProgress();
    }
}

void ScanController::StartSweep() {
    RetireEndedSweeps();
    if (sweep_) {
        sweep_->Retire();
        retiredSweeps_.push_back(std::move(sweep_));
    }
    engine::SweepHost host;
    host.rows = &rows_;
    host.advanceProgress = [this](int step) { controls_.AdvanceProgress(step); };
    auto sweep =
        std::make_shared<engine::Sweep>(std::move(host), lower_, upper_, controls_.IsListMode());
    engine::Sweep* raw = sweep.get();
    // Bound after construction so the step can tell a stale sweep from the current one.
    sweep->SetSweepEnded([this, raw] { EndOfSweep(raw); });
    sweep_ = std::move(sweep);
    if (OptionsSetting.ExtendedHostInfo) {
        arpOnly_.BeforeSweep([this](std::uint32_t address) { return IsScanned(address); });
    }
    const QString failure = sweep_->StartScanThreads(OptionsSetting.ScanThread);
    if (!failure.isEmpty()) {
        controls_.ShowError(failure);
    }
}

void ScanController::bStopScanClick() {
    if (!IsRunning()) {
        // Nothing to stop: a scan that has just ended keeps its one finished display.
        return;
    }
    stopped_ = true;
    ScanFinished();
    if (sweep_) {
        sweep_->Stop();
    }
    if (nbt_) {
        nbt_->StopHostInfo();
    }
    engine::PortScanStopFlag.store(true);
    if (portReading_) {
        portReading_->Stop();
    }
}

QString ScanController::miStartScanClick() {
    if (!IsRunning()) {
        bStartScanClick();
        return kCaptionStop;
    }
    bStopScanClick();
    return kCaptionStart;
}

void ScanController::Timer1Timer() {
    if (!IsRunning()) {
        StartScan(true);
    }
}

void ScanController::ListModeChanged(bool on) {
    if (sweep_) {
        sweep_->SetListMode(on);
    }
}

void ScanController::EndOfSweep(engine::Sweep* sweep) {
    if (shuttingDown_ || sweep != sweep_.get()) {
        return;  // a sweep of an earlier, stopped scan
    }
    emit sweepEnded();
    controls_.SetProgressPosition(engine::kProgressMax);
    if (!controls_.IsProgressVisible() || stopped_) {
        ScanFinished();
        return;
    }
    if (OptionsSetting.ExtendedHostInfo) {
        CheckNeighbours(scanSerial_, ArpOnlyHosts::Clock::now() + ArpOnlyHosts::kVerifyBound);
        return;
    }
    ContinueAfterSweep();
}

void ScanController::CheckNeighbours(std::uint64_t serial,
                                     ArpOnlyHosts::Clock::time_point deadline) {
    if (shuttingDown_ || serial != scanSerial_ || phase_ != Phase::Sweep || stopped_) {
        return;
    }
    rows_.FlushPendingRows();
    if (arpOnly_.StillVerifying(rows_) && ArpOnlyHosts::Clock::now() < deadline) {
        QTimer::singleShot(ArpOnlyHosts::kPollInterval, this,
                           [this, serial, deadline] { CheckNeighbours(serial, deadline); });
        return;
    }
    arpOnly_.MarkRows(rows_);
    ContinueAfterSweep();
}

void ScanController::ContinueAfterSweep() {
    if (rows_.RowCount() == 0) {
        ScanFinished();
        return;
    }
    rows_.FlushPendingRows();
    rows_.SortResultsByColumn(engine::kColumnAddress);
    if (OptionsSetting.OnlyScanIP) {
        if (OptionsSetting.ScanPort) {
            StartPortScan();
        } else {
            ScanFinished();
        }
        return;
    }
    StartHostInfo();
}

void ScanController::StartHostInfo() {
    phase_ = Phase::HostInfo;
    controls_.SetStatusText(kStatusHostInfo);
    controls_.SetProgressPosition(0);
    nbt_->SetWaitTime(kHostInfoWaitTime);
    nbt_->SetLocalIP(controls_.LocalIP());
    nbt_->SetExtended(OptionsSetting.ExtendedHostInfo);
    nbt_->SetIdentifyKinds(OptionsSetting.IdentifyKinds);
    nbt_->SetOnFinished([this, serial = scanSerial_] {
        if (serial == scanSerial_) {
            HostInfoDone();
        }
    });
    nbt_->StartHostInfo();
}

void ScanController::HostInfoDone() {
    if (phase_ != Phase::HostInfo || stopped_) {
        return;  // stopped meanwhile: the port scan does not follow
    }
    if (OptionsSetting.ScanPort) {
        StartPortScan();
    }
}

void ScanController::StartPortScan() {
    phase_ = Phase::PortScan;
    controls_.SetStatusText(kStatusPortScan);
    controls_.SetProgressPosition(0);
    engine::PortScanStopFlag.store(false);
    portScanner_.reset();
    auto scanner = std::make_unique<engine::TScanTcpPortThread>(
        OptionsSetting.Port, OptionsSetting.PortTimeout, rows_, &controls_);
    scanner->FreeOnTerminate = false;
    engine::TScanTcpPortThread* raw = scanner.get();
    scanner->OnScanStatus = [this](const engine::TScanStatus& status) { PortScanStatus(status); };
    scanner->OnPortOpen = [this](const engine::TScanStatus& status) { PortScanFound(status); };
    scanner->OnScanDone = [this, raw, serial = scanSerial_] {
        if (raw == portScanner_.get() && serial == scanSerial_) {
            PortScanDone();
        }
    };
    portScanner_ = std::move(scanner);
    portScanner_->Start();
}

QString PortScanStatusText(const QString& address, const QString& port) {
    // The full-width colon is the system's own text.
    return QStringLiteral("Scanning ") + address + QStringLiteral(" Port") + QChar(0xFF1A) + port;
}

void ScanController::PortScanStatus(const engine::TScanStatus& status) {
    if (phase_ != Phase::PortScan) {
        return;  // stopped: "Scan Finish!" stays
    }
    controls_.SetStatusText(PortScanStatusText(status.IPText, status.PortText));
}

bool ScanController::PortScanEnded() const {
    return !portScanner_ || portScanner_->HasEnded();
}

void ScanController::PortScanFound(const engine::TScanStatus& status) {
    const int row = rows_.FindResultRow(status.IPText);
    if (row < 0) {
        return;
    }
    const QString ports = rows_.GetCell(row, engine::kColumnPort);
    rows_.SetCell(row, engine::kColumnPort,
                  ports.isEmpty() ? status.PortText : ports + QLatin1Char(',') + status.PortText);
}

// Also reached after a Stop during the port scan, when the scan is idle
// already: the window still comes back as at a normal end.
void ScanController::PortScanDone() {
    if (phase_ == Phase::PortScan && StartPortReading()) {
        return;
    }
    EndAfterPorts();
}

bool ScanController::StartPortReading() {
    // Reading what a port says is identification beyond NetBIOS: it needs
    // both options, and the host-information pass it belongs to.
    if (!OptionsSetting.IdentifyKinds || !OptionsSetting.ExtendedHostInfo ||
        OptionsSetting.OnlyScanIP) {
        return false;
    }
    auto reading = std::make_unique<hostinfo::OpenPortReading>(rows_);
    const int hosts = reading->Start(
        [this](int read, int total) {
            controls_.SetProgressPosition(static_cast<int>(
                static_cast<qint64>(read) * engine::kProgressMax / std::max(total, 1)));
        },
        [this, serial = scanSerial_] {
            if (serial == scanSerial_) {
                PortReadingDone();
            }
        });
    if (hosts == 0) {
        return false;
    }
    portReading_ = std::move(reading);
    phase_ = Phase::PortReading;
    // The user sees one port phase: its text stays, the bar starts again.
    controls_.SetStatusText(kStatusPortScan);
    controls_.SetProgressPosition(0);
    return true;
}

void ScanController::PortReadingDone() {
    if (phase_ == Phase::PortReading) {
        EndAfterPorts();
    }
}

void ScanController::EndAfterPorts() {
    if (phase_ == Phase::PortScan || phase_ == Phase::PortReading) {
        ScanFinished();
    }
    // An auto-refresh round tells its news by the desktop notice; it does
    // not pull the window up every period.
    if (!autoRefreshScan_) {
        controls_.RestoreIfMinimized();
    }
}

void ScanController::ScanFinished() {
    if (shuttingDown_) {
        return;
    }
    const bool wasRunning = IsRunning();
    phase_ = Phase::Idle;
    controls_.ScanFinished();
    if (wasRunning) {
        emit runningChanged(false);
        emit finished();
    }
}

void ScanController::SetNeighbourTable(ArpOnlyHosts::Source source,
                                       ArpOnlyHosts::MarkStale markStale) {
    neighbourSource_ = source;
    arpOnly_ = ArpOnlyHosts(source, std::move(markStale));
    if (nbt_) {
        nbt_->SetNeighbourSource(std::move(source));
    }
}

// The sweep passes over addresses ending in 0 and 255; a list scan pings
// the addresses of its rows.
bool ScanController::IsScanned(std::uint32_t networkOrder) const {
    const std::uint32_t address = ntohl(networkOrder);
    if (controls_.IsListMode()) {
        return rows_.FindResultRow(engine::IntToIP(address)) >= 0;
    }
    const std::uint32_t last = address & 0xFFu;
    return address >= lower_ && address <= upper_ && last != 0 && last != 0xFFu;
}

void ScanController::RetireEndedSweeps() {
    std::erase_if(retiredSweeps_, [](const std::shared_ptr<engine::Sweep>& sweep) {
        return sweep->ThreadsAlive() == 0;
    });
}

void ScanController::Shutdown() {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    engine::PortScanStopFlag.store(true);
    portScanner_.reset();
    portReading_.reset();
    if (sweep_) {
        sweep_->Stop();
    }
    for (auto& sweep : retiredSweeps_) {
        sweep->Stop();
    }
    if (nbt_) {
        nbt_->StopHostInfo();
        nbt_->WaitForHostInfo(kShutdownWait);
    }
    if (sweep_) {
        sweep_->WaitForWorkers(kShutdownWait);
    }
    for (auto& sweep : retiredSweeps_) {
        sweep->WaitForWorkers(kShutdownWait);
    }
    sweep_.reset();
    retiredSweeps_.clear();
    nbt_.reset();
    phase_ = Phase::Idle;
}

}  // namespace vantor::app
