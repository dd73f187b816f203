#include "app/HostRescan.h"

#include "engine/ResultRows.h"

namespace vantor::app {

HostRescan::HostRescan(ResultModel& rows, ScanControls& window, QObject* parent)
    : QObject(parent),
      rows_(rows),
      window_(window),
      controller_(std::make_unique<ScanController>(oneRow_, static_cast<ScanControls&>(*this))) {}

HostRescan::~HostRescan() {
    controller_->Shutdown();
}

bool HostRescan::Start(const QString& address) {
    if (IsRunning() || controller_->IsRunning() || address.isEmpty()) {
        return false;
    }
    address_ = address;
    progressShown_ = false;
    oneRow_.RemoveAll();
    oneRow_.AddResultRow(address, engine::kMarkNoReply);
    emit runningChanged(true);
    controller_->bStartScanClick();
    if (!controller_->IsRunning() && IsRunning()) {
        Finish(false);  // refused: the error has been shown
    }
    return true;
}

void HostRescan::Abandon() {
    if (!IsRunning()) {
        return;
    }
    Finish(false);
    controller_->bStopScanClick();
}

// Reached when the one-row scan ends, and when it is stopped (after Abandon
// has already finished it).
void HostRescan::ScanFinished() {
    progressShown_ = false;
    if (IsRunning()) {
        Finish(!controller_->WasStopped());
    }
}

void HostRescan::Finish(bool replaceRow) {
    const QString address = std::exchange(address_, QString());
    const int row = replaceRow ? rows_.FindResultRow(address) : -1;
    if (row >= 0 && oneRow_.RowCount() == 1) {
        rows_.SetRowMark(row, oneRow_.RowMark(0));
        // What the host announces now, not joined with what it announced before.
        rows_.ReplaceRowEvidence(row, oneRow_.RowEvidence(0));
        for (int column = engine::kColumnWorkGroup; column < engine::kColumnCount; ++column) {
            // The label is the user's, read from the history, not found by a scan.
            if (column != engine::kColumnLabel) {
                rows_.SetCell(row, column, oneRow_.GetCell(0, column));
            }
        }
    }
    emit runningChanged(false);
    if (row >= 0) {
        emit finished(address);
    }
}

}  // namespace vantor::app
