#include "app/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "app/ChangeNotice.h"
#include "app/DeviceLabels.h"
#include "app/HistoryBrowser.h"
#include "app/HostRescan.h"
#include "app/ResultModel.h"
#include "app/WindowHistory.h"
#include "app/WindowTelling.h"
#include "app/ui/ChangesFilter.h"
#include "app/ui/CustomListCommands.h"
#include "app/ui/ExportCommand.h"
#include "app/ui/InterfaceChoice.h"
#include "app/ui/MainWindowLook.h"
#include "app/ui/ResultView.h"
#include "history/Location.h"
#include "icmp/Icmp.h"
#include "icmp/SocketIcmp.h"
#include "platform/Adapters.h"
#include "settings/ui/About.h"
#include "settings/ui/AddIP.h"
#include "settings/ui/Options.h"
#include "widgets/RIPEdit.h"

namespace vantor::app {

using settings::OptionsSetting;

namespace {

const QString kNoAddress = QStringLiteral("0.0.0.0");

// Design sizes, in pixels of a 96-dpi screen.
constexpr QSize kClientSize(648, 436);
constexpr QSize kSmallestSize(130, 32);

constexpr qint64 kMillisecondsPerMinute = 60000;

// Writes an address into an edit; text the edit cannot take leaves it as it was.
void WriteAddress(widgets::TRIPEdit* edit, const QString& address) {
    try {
        edit->setIPString(address);
    } catch (const std::invalid_argument&) {
    }
}

// The timer's interval for "AutoTime" minutes. A stored value below one
// minute would restart scans back to back, and a huge one overflows the
// timer: both are held to what the timer can sensibly run.
int AutoRefreshInterval(int minutes) {
    const qint64 interval = std::max<qint64>(minutes, 1) * kMillisecondsPerMinute;
    return static_cast<int>(std::min<qint64>(interval, INT_MAX));
}

}  // namespace

TfrmMain::TfrmMain(LocalAddressLookup lookup, QWidget* parent)
    : QMainWindow(parent),
      lookup_(lookup ? std::move(lookup) : LocalAddressLookup(&platform::LocalIPv4)),
      Timer1(this),
      SaveDialog1(this),
      OpenDialog1(this) {
    model_ = new ResultModel(this);
    BuildControls();
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    controller_ = std::make_unique<ScanController>(*model_, *this);
    AttachHistory();
    AttachDevices();
    AttachNotices();
    AttachTelling();
    AttachRowCommands();
    ConnectCommands();

    // FormCreate.
    setMinimumSize(kSmallestSize);
    resize(kClientSize);
    std::optional<QString> settingsProblem;
    try {
        settingsProblem = settings::LoadSaveOptions(true, this);
    } catch (const std::exception&) {
        // Reading never writes; nothing to report.
    }
    miShowGridLines->setChecked(OptionsSetting.ShowGridLines);
    lvMain->SetGridLines(OptionsSetting.ShowGridLines);
    lvMain->ShowVendorColumn(OptionsSetting.ExtendedHostInfo);
    ApplyDeviceOptions();
    telling_->Follow(OptionsSetting);
    history_->FollowOptions();
    // A window still at its design size grows to show every column (the
    // Vendor column, the widths the desktop's font needs) without a
    // horizontal scroll bar.
    if (size() == kClientSize) {
        const int listWidth = lvMain->ShownColumnsWidth() + 2 * lvMain->frameWidth() +
                              style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        resize(std::max(kClientSize.width(), listWidth), kClientSize.height());
    }
    setWindowTitle(kProductName);
    ShowScanRunning(false);
    UpdateListActions();
    if (settingsProblem) {
        ShowError(*settingsProblem);
    }
}

TfrmMain::~TfrmMain() {
    // The controllers end their threads while the window and the rows still exist.
    rescan_.reset();
    controller_.reset();
    if (lookupThread_.joinable()) {
        lookupThread_.join();
    }
}

// ---------------------------------------------------------------------------
// Show, activation, close.

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

void TfrmMain::FormShow() {
    StartLocalAddressLookup();
    ArrangeControls();

    // The window always opens centred at its own size; a stored position is
    // not used.
    const QRect screen = this->screen()->geometry();
    const QSize size = frameGeometry().size();
    move(screen.left() + std::max(0, (screen.width() - size.width()) / 2),
         screen.top() + std::max(0, (screen.height() - size.height()) / 2));

    if (OptionsSetting.WindowState == settings::WindowShowState::Maximized) {
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() | Qt::WindowMaximized); },
            Qt::QueuedConnection);
    }
}

void TfrmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate();
    }
    if ((event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange) &&
        history_ && !IsUserAway()) {
        history_->UserLooks();
    }
}

void TfrmMain::FormActivate() {
    // The range is filled once. Later activations (each return from a dialog)
    // must not throw away a range the user has typed meanwhile.
    if (!activatedOnce_) {
        activatedOnce_ = true;
        if (OptionsSetting.FirstIP != kNoAddress || OptionsSetting.EndIP != kNoAddress) {
            FillRangeFromSettings();
        } else {
            FillRangeFromLocalAddress();
            if (!localLookupDone_) {
                provisionalRange_ = StartIPText() + u'-' + EndIPText();
            }
        }
        FocusRangeStart();
        cbInterface->SelectHolding(StartIPText());
    }
    ApplyAutoRefresh();
}

// Filling an edit walks the focus along its octets as typing would, and the
// end edit is filled last: the user starts at the first octet of the start.
void TfrmMain::FocusRangeStart() {
    reStartIP->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::FillRangeFromSettings() {
    WriteAddress(reStartIP, OptionsSetting.FirstIP);
    WriteAddress(reEndIP, OptionsSetting.EndIP);
}

void TfrmMain::FillRangeFromLocalAddress() {
    WriteAddress(reStartIP, localIP_);
    WriteAddress(reEndIP, localIP_);
    reStartIP->setIP4Sec(1);
    reEndIP->setIP4Sec(255);
}

void TfrmMain::FillRangeFromInterface(const QString& first, const QString& last) {
    WriteAddress(reStartIP, first);
    WriteAddress(reEndIP, last);
    // Writing walks the focus through the octets; the choice keeps it.
    cbInterface->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::ApplyAutoRefresh() {
    const int interval = AutoRefreshInterval(OptionsSetting.AutoTime);
    if (Timer1.interval() != interval) {
        Timer1.setInterval(interval);
    }
    // Only a change restarts the countdown, so that activating the window
    // does not keep postponing the next scan.
    if (!OptionsSetting.AutoRefresh) {
        Timer1.stop();
    } else if (!Timer1.isActive()) {
        Timer1.start();
    }
}

void TfrmMain::StartLocalAddressLookup() {
    // The resolver may take seconds; the window does not wait for it. The
    // thread is joined before the window goes.
    lookupThread_ = std::thread([this, lookup = lookup_] {
        const QString address = lookup();
        {
            const std::lock_guard lock(lookupMutex_);
            lookupAnswer_ = address;
        }
        QMetaObject::invokeMethod(this, &TfrmMain::TakeLookupAnswer, Qt::QueuedConnection);
    });
}

void TfrmMain::TakeLookupAnswer() {
    QString address;
    {
        const std::lock_guard lock(lookupMutex_);
        if (!lookupAnswer_) {
            return;
        }
        address = *lookupAnswer_;
    }
    LocalAddressFound(address);
}

void TfrmMain::LocalAddressFound(const QString& address) {
    localIP_ = address;
    localLookupDone_ = true;
    if (!provisionalRange_.isEmpty() && provisionalRange_ == StartIPText() + u'-' + EndIPText()) {
        FillRangeFromLocalAddress();
        FocusRangeStart();
        cbInterface->SelectHolding(StartIPText());
    }
    provisionalRange_.clear();
    emit localIPKnown(address);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        FormClose();
    }
    event->accept();
}

void TfrmMain::FormClose() {
    try {
        if (ShouldAskToSaveList(IsListMode(), model_->RowCount(), loadedListCount_) &&
            AskToSaveListOnClose(this)) {
            SaveCustomListCommand(this, SaveDialog1, *model_);
        }
    } catch (...) {
    }
    try {
        OptionsSetting.FirstIP = StartIPText();
        OptionsSetting.EndIP = EndIPText();
        settings::LoadSaveOptions(false, this);
    } catch (...) {
        // Closing always completes, whatever the settings file does.
    }
    try {
        controller_->Shutdown();
        Timer1.stop();
    } catch (...) {
    }
}

void TfrmMain::WMShowInstance() {
    show();
    if (isMinimized()) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    raise();
    activateWindow();
}

// ---------------------------------------------------------------------------
// Layout.

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == statusBar() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
         event->type() == QEvent::LayoutRequest)) {
        ArrangeControls();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::ArrangeControls() {
    // The progress bar covers the status bar right of panel 0.
    const QStatusBar* bar = statusBar();
    const int left = statusPanel0_->geometry().right() + 1;
    ProgressBar1->setGeometry(left, 2, std::max(0, bar->width() - left),
                              std::max(0, bar->height() - 2));
    ProgressBar1->raise();
}

// ---------------------------------------------------------------------------
// engine::ScanDisplay and ScanControls.

void TfrmMain::SetStatusText(const QString& text) {
    statusPanel0_->setText(text);
}

void TfrmMain::ShowProgress() {
    ProgressBar1->setRange(0, engine::kProgressMax);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    ArrangeControls();
}

void TfrmMain::SetProgressPosition(int position) {
    ProgressBar1->setRange(0, engine::kProgressMax);
    ProgressBar1->setValue(std::clamp(position, 0, engine::kProgressMax));
}

void TfrmMain::AdvanceProgress(int step) {
    SetProgressPosition(std::max(0, ProgressBar1->value()) + step);
}

void TfrmMain::ShowProgressBusy() {
    ProgressBar1->setRange(0, 0);
}

bool TfrmMain::IsProgressVisible() const {
    return !ProgressBar1->isHidden();
}

void TfrmMain::ScanFinished() {
    SetStatusText(kScanFinishedText);
    ProgressBar1->setRange(0, engine::kProgressMax);
    ProgressBar1->setValue(0);
    ProgressBar1->hide();
    ShowScanRunning(false);
    miStartScan->setText(kStartCaption);
    miStartScan->setIcon(StartIcon());
}

QString TfrmMain::StartIPText() const {
    return reStartIP->IPString();
}

QString TfrmMain::EndIPText() const {
    return reEndIP->IPString();
}

bool TfrmMain::IsListMode() const {
    return cbCustomIPList->isChecked();
}

void TfrmMain::ShowScanRunning(bool running) {
    bStartScan->setVisible(!running);
    bStopScan->setVisible(running);
}

void TfrmMain::RestoreIfMinimized() {
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
}

bool TfrmMain::IsUserAway() const {
    return isMinimized() || !isActiveWindow();
}

void TfrmMain::ShowError(const QString& text) {
    // A system that refuses ICMP gets the same advice as on the command line.
    QString message = text;
    if (text == QLatin1String(icmp::kNoPingHandleText)) {
        message += QStringLiteral("\n\n") + icmp::IcmpPermissionAdvice();
    }
    // Not modal to the caller: the scan controller goes on at once.
    auto* box =
        new QMessageBox(QMessageBox::Critical, kProductName, message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---------------------------------------------------------------------------
// WindowPlacement.

QRect TfrmMain::CurrentBounds() const {
    return geometry();
}

QSize TfrmMain::ScreenSize() const {
    return screen()->geometry().size();
}

void TfrmMain::ApplyBounds(const QRect& bounds) {
    setGeometry(bounds);
}

std::optional<int> TfrmMain::ShowState() const {
    if (isMaximized()) {
        return settings::kShowStateMaximized;
    }
    return isMinimized() ? settings::kShowStateMinimized : settings::kShowStateNormal;
}

// ---------------------------------------------------------------------------
// Commands.

void TfrmMain::miStartScanClick() {
    const QString caption = controller_->miStartScanClick();
    miStartScan->setText(caption);
    miStartScan->setIcon(caption == kStopCaption ? StopIcon() : StartIcon());
}

void TfrmMain::UpdateListActions() {
    // A saved scan is shown read-only: nothing may change its rows.
    const bool editable = !IsShowingSavedScan();
    const bool hasSelection = lvMain->HasSelection();
    aRemoveItem->setEnabled(hasSelection && editable);
    miRemoveAllItems->setEnabled(editable);
    aOpenIP->setEnabled(hasSelection);
    aAddNewIP->setEnabled(IsListMode() && editable);
    miSaveCustomList->setEnabled(IsListMode() && model_->RowCount() > 0);
}

void TfrmMain::cbCustomIPListClick(bool checked) {
    reStartIP->setWholeEnabled(!checked);
    reEndIP->setWholeEnabled(reStartIP->WholeEnabled());
    cbInterface->setEnabled(!checked);
    controller_->ListModeChanged(checked);
    UpdateListActions();
}

void TfrmMain::aAddNewIPExecute() {
    if (!IsListMode()) {
        return;
    }
    settings::TfrmAddNewIP dialog(this, lastAddedIP_, StartIPText(), [this](const QString& a) {
        return model_->FindResultRow(a) >= 0;
    });
    if (dialog.exec() == QDialog::Accepted) {
        const QString address = dialog.IPString();
        model_->AddResultRow(address, engine::kMarkNoReply);
        lastAddedIP_ = address;
    }
}

void TfrmMain::miSaveCustomListClick() {
    SaveCustomListCommand(this, SaveDialog1, *model_);
}

void TfrmMain::miLoadCustomListClick() {
    const std::optional<LoadedCustomList> list = LoadCustomListCommand(OpenDialog1);
    if (!list) {
        return;
    }
    if (!list->message.isEmpty()) {
        ShowError(list->message);
    }
    loadedListCount_ = list->count;
    if (list->count <= 0) {
        return;
    }
    model_->RemoveAll();
    cbCustomIPList->setChecked(true);
    for (const QString& address : list->addresses) {
        model_->AddResultRow(address, engine::kMarkNoReply);
    }
    controller_->bStartScanClick();
}

void TfrmMain::miExportClick() {
    // A saved scan shown is exported with its own range, not the edits'.
    if (shownSaved_) {
        ExportResults(this, SaveDialog1, *model_, shownSaved_->firstIp, shownSaved_->endIp);
    } else {
        ExportResults(this, SaveDialog1, *model_, StartIPText(), EndIPText());
    }
}

void TfrmMain::miCopyStartIPClick() {
    WriteAddress(reEndIP, StartIPText());
}

void TfrmMain::miFillIPClick() {
    WriteAddress(reStartIP, localIP_);
    WriteAddress(reEndIP, localIP_);
}

void TfrmMain::miOptionsClick() {
    try {
        settings::TfrmOptions dialog(this, this);
        if (dialog.exec() == QDialog::Accepted) {
            ApplyAutoRefresh();
            lvMain->ShowVendorColumn(OptionsSetting.ExtendedHostInfo);
            ApplyDeviceOptions();
            telling_->Follow(OptionsSetting);
            history_->Relocate(history::DatabaseLocation(OptionsSetting.HistoryDatabase));
        }
    } catch (...) {
    }
}

void TfrmMain::miShowGridLinesClick(bool checked) {
    lvMain->SetGridLines(checked);
    OptionsSetting.ShowGridLines = checked;
}

void TfrmMain::aHelpExecute() {
    QDesktopServices::openUrl(QUrl(settings::kMakerHomePage));
}

void TfrmMain::aHelpContentsExecute() {
    if (QDesktopServices::openUrl(QUrl(QStringLiteral("man:vantor-ipscan(1)")))) {
        return;
    }
    const QString readme = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../share/doc/vantor-ipscan/README.md"));
    if (QFileInfo::exists(readme) && QDesktopServices::openUrl(QUrl::fromLocalFile(readme))) {
        return;
    }
    ShowError(QStringLiteral("No help viewer could show the manual page vantor-ipscan(1), and "
                             "the README is not at %1.")
                  .arg(readme));
}

void TfrmMain::miAboutClick() {
    settings::TfrmAbout about(this);
    about.exec();
}

}  // namespace vantor::app
