// The main window and the devices the history keeps: the Label column, the
// bold rows of devices not yet known, View, "Mark All Shown as Known", and
// the Device dialog.

#include <QAction>
#include <QMenu>

#include "app/DeviceLabels.h"
#include "app/ResultModel.h"
#include "app/WindowHistory.h"
#include "app/ui/DeviceDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ResultView.h"
#include "history/Snapshot.h"
#include "hostinfo/KindRules.h"

namespace vantor::app {

using settings::OptionsSetting;

void TfrmMain::AttachDevices() {
    labels_ = std::make_unique<DeviceLabels>(*model_, history_->Saver());
    connect(model_, &ResultModel::labelEdited, labels_.get(), &DeviceLabels::SetLabel);
    connect(labels_.get(), &DeviceLabels::failed, this, &TfrmMain::ShowError);
    // A history that could not save has told why already; its devices are
    // not asked for again on every scan.
    connect(history_.get(), &WindowHistory::saveDone, labels_.get(), [this](bool saved) {
        if (saved) {
            labels_->Refresh(history::HostsOf(*model_));
        }
    });
    connect(controller_.get(), &ScanController::runningChanged, labels_.get(),
            [this](bool running) {
                if (running) {
                    labels_->Clear();
                }
            });
    connect(lvMain, &ResultView::deviceRequested, this, &TfrmMain::OpenDeviceDialog);

    aMarkAllKnown = new QAction(QStringLiteral("Mark All Shown as &Known"), this);
    aMarkAllKnown->setObjectName(QStringLiteral("aMarkAllKnown"));
    aMarkAllKnown->setToolTip(
        QStringLiteral("Mark the devices of every row the list shows now as known"));
    connect(aMarkAllKnown, &QAction::triggered, this, &TfrmMain::MarkAllShownAsKnown);
    if (auto* view = findChild<QMenu*>(QStringLiteral("mnView"))) {
        view->addAction(aMarkAllKnown);
    }
}

void TfrmMain::ApplyDeviceOptions() {
    lvMain->ShowLabelColumn(OptionsSetting.KeepHistory);
    lvMain->ShowKindColumns(OptionsSetting.IdentifyKinds);
    aMarkAllKnown->setEnabled(OptionsSetting.KeepHistory);
    model_->Redecorate();
}

void TfrmMain::MarkAllShownAsKnown() {
    QStringList addresses;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (!lvMain->isRowHidden(row) && model_->RowMark(row) != engine::kMarkNoReply) {
            addresses << model_->RowAddress(row);
        }
    }
    labels_->MarkKnown(addresses);
}

void TfrmMain::OpenDeviceDialog(int row) {
    if (row < 0 || row >= model_->RowCount()) {
        return;
    }
    auto* dialog = new DeviceDialog(*labels_, labels_->KeyOf(model_->RowAddress(row)), this);
    if (OptionsSetting.IdentifyKinds) {
        dialog->ShowIdentity(hostinfo::IdentifyRow(*model_, row),
                             model_->RowEvidence(row).services);
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace vantor::app
