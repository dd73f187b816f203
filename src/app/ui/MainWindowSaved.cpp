// The main window and the saved scans: View, "Scan History…" and a saved
// scan shown read-only in the result list until the next scan starts.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <utility>

#include "app/DeviceLabels.h"
#include "app/HistoryBrowser.h"
#include "app/ResultModel.h"
#include "app/SavedScan.h"
#include "app/WindowHistory.h"
#include "app/ui/HistoryDialog.h"
#include "app/ui/MainWindow.h"

namespace vantor::app {

void TfrmMain::AttachHistoryDialog() {
    historyBrowser_ = std::make_unique<HistoryBrowser>(history_->Saver());
    auto* scanHistory = new QAction(QStringLiteral("Scan &History…"), this);
    scanHistory->setObjectName(QStringLiteral("aScanHistory"));
    scanHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    connect(scanHistory, &QAction::triggered, this, &TfrmMain::OpenHistoryDialog);
    if (auto* view = findChild<QMenu*>(QStringLiteral("mnView"))) {
        view->addAction(scanHistory);
    }
    connect(historyBrowser_.get(), &HistoryBrowser::loaded, this, &TfrmMain::ShowSavedScan);
    // A scan saved while the dialog is open joins its list.
    connect(history_.get(), &WindowHistory::saveDone, this, [this] {
        if (historyDialog_ != nullptr && historyDialog_->isVisible()) {
            historyDialog_->Refresh();
        }
    });
    connect(controller_.get(), &ScanController::runningChanged, this, [this](bool running) {
        if (running) {
            LeaveSavedScan();
        }
    });
}

void TfrmMain::OpenHistoryDialog() {
    if (historyDialog_ == nullptr) {
        historyDialog_ = new HistoryDialog(*historyBrowser_, this);
        connect(historyDialog_, &HistoryDialog::openRequested, this, &TfrmMain::OpenSavedScan);
        connect(historyDialog_, &HistoryDialog::scansDeleted, this, &TfrmMain::SavedScansDeleted);
    }
    historyDialog_->Refresh();
    historyDialog_->show();
    historyDialog_->raise();
    historyDialog_->activateWindow();
}

void TfrmMain::OpenSavedScan(qint64 id) {
    if (history_->IsSweeping()) {
        historyDialog_->ShowMessage(
            QStringLiteral("A scan is under way; open a saved scan when it has ended."));
        return;
    }
    savedScanAsked_ = id;
    historyBrowser_->Load(id);
    // The list behind the dialog is what the user asked to see.
    historyDialog_->close();
}

void TfrmMain::ShowSavedScan(const history::ScanRecord& scan) {
    // A scan started while the saved one was read wins.
    if (scan.id != std::exchange(savedScanAsked_, 0) || history_->IsSweeping()) {
        return;
    }
    history_->ClearChanges();
    ShowSavedRows(*model_, scan);
    labels_->Refresh(scan.hosts);
    const auto [firstIp, endIp] = SavedScanRange(scan);
    history::ScanRecord header = scan;
    header.hosts.clear();
    shownSaved_ = ShownSavedScan{std::move(header), firstIp, endIp};
    ShowSavedScanTitle(false);
    UpdateListActions();
}

void TfrmMain::ShowSavedScanTitle(bool deleted) {
    const QString caption = SavedScanCaption(shownSaved_->scan, deleted);
    setWindowTitle(kProductName + QStringLiteral(" - ") + caption);
    statusPanel1_->setText(caption);
    statusPanel1_->setToolTip(caption);
}

void TfrmMain::SavedScansDeleted(const QList<qint64>& ids) {
    if (shownSaved_ && ids.contains(shownSaved_->scan.id)) {
        ShowSavedScanTitle(true);
    }
}

void TfrmMain::LeaveSavedScan() {
    savedScanAsked_ = 0;
    if (shownSaved_) {
        shownSaved_.reset();
        setWindowTitle(kProductName);
        statusPanel1_->clear();
        statusPanel1_->setToolTip(QString());
        UpdateListActions();
    }
}

}  // namespace vantor::app
