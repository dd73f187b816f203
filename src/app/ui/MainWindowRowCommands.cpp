// The main window's part in the row menu's Rescan This Host and Wake Up.

#include <QStatusBar>

#include "app/HostRescan.h"
#include "app/WakeUp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ResultView.h"

namespace vantor::app {
namespace {

// How long a note of what was done stays in the status bar.
constexpr int kNoteMs = 5000;

}  // namespace

void TfrmMain::AttachRowCommands() {
    rescan_ = std::make_unique<HostRescan>(*model_, *this);
    // One scan at a time, and a saved scan stays as it was saved.
    lvMain->SetRescanAllowed([this] {
        return !controller_->IsRunning() && !rescan_->IsRunning() && !IsShowingSavedScan();
    });
    connect(lvMain, &ResultView::rescanRequested, this, &TfrmMain::RescanHost);
    connect(lvMain, &ResultView::wakeRequested, this, &TfrmMain::WakeHost);
    connect(controller_.get(), &ScanController::runningChanged, rescan_.get(),
            [this](bool running) {
                if (running) {
                    rescan_->Abandon();
                }
            });
    connect(rescan_.get(), &HostRescan::runningChanged, this, [this](bool running) {
        if (!running) {
            statusBar()->clearMessage();
        }
    });
    connect(rescan_.get(), &HostRescan::finished, this, [this](const QString& address) {
        lvMain->FitColumns({engine::kColumnMac, engine::kColumnVendor});
        statusBar()->showMessage(QStringLiteral("%1 scanned again").arg(address), kNoteMs);
    });
}

void TfrmMain::RescanHost(const QString& address) {
    if (controller_->IsRunning() || IsShowingSavedScan()) {
        return;
    }
    if (rescan_->Start(address) && rescan_->IsRunning()) {
        statusBar()->showMessage(QStringLiteral("Scanning %1 again...").arg(address));
    }
}

void TfrmMain::WakeHost(const QString& hardware, const QString& address) {
    const WakeOutcome outcome = WakeDevice(hardware, address);
    if (!outcome.sent) {
        ShowError(outcome.message);
        return;
    }
    statusBar()->showMessage(outcome.message, kNoteMs);
}

}  // namespace vantor::app
