#include "app/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "app/ResultModel.h"
#include "app/WindowHistory.h"
#include "app/ui/ChangesFilter.h"
#include "app/ui/CustomListCommands.h"
#include "app/ui/ExportCommand.h"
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
const QString kStartCaption = QStringLiteral("Begin Scan");
const QString kStopCaption = QStringLiteral("Stop Scanning");

// Design sizes, in pixels of a 96-dpi screen.
constexpr QSize kClientSize(648, 436);
constexpr QSize kSmallestSize(130, 32);
constexpr int kStatusPanel0Width = 200;
// Room between the panel's text and the progress bar beside it.
constexpr int kStatusPanelPadding = 8;
constexpr int kStatusPanel1Width = 50;
constexpr int kToolBarHeight = 32;
constexpr int kListGap = 10;

constexpr qint64 kMillisecondsPerMinute = 60000;

// Wide enough for the longest status the panel shows, a port-scan status, in
// the desktop's font: the design's 200 pixels hold it only in the small font
// it was drawn for, and the progress bar beside the panel would hide the port.
int StatusPanelWidth(const QLabel& panel) {
    const QString longest =
        PortScanStatusText(QStringLiteral("255.255.255.255"), QStringLiteral("65535"));
    const QMargins margins = panel.contentsMargins();
    const int text = panel.fontMetrics().horizontalAdvance(longest) + margins.left() +
                     margins.right() + 2 * panel.margin() + kStatusPanelPadding;
    return std::max(kStatusPanel0Width, text);
}

QIcon StandardIcon(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

QIcon StartIcon() {
    return StandardIcon(QStyle::SP_MediaPlay);
}
QIcon StopIcon() {
    return StandardIcon(QStyle::SP_MediaStop);
}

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
    setWindowTitle(kProductName);
    ShowScanRunning(false);
    UpdateListActions();
    if (settingsProblem) {
        ShowError(*settingsProblem);
    }
}

TfrmMain::~TfrmMain() {
    // The controller ends its threads while the window and the rows still exist.
    controller_.reset();
    if (lookupThread_.joinable()) {
        lookupThread_.join();
    }
}

void TfrmMain::BuildControls() {
    auto* central = new QWidget(this);
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    reStartIP = named(new widgets::TRIPEdit(central), "reStartIP");
    reEndIP = named(new widgets::TRIPEdit(central), "reEndIP");
    bStartScan = named(new QPushButton(kStartCaption, central), "bStartScan");
    bStopScan = named(new QPushButton(kStopCaption, central), "bStopScan");
    for (QPushButton* button : {bStartScan, bStopScan}) {
        button->setMinimumSize(101, 30);
        button->setAutoDefault(false);
    }
    cbCustomIPList =
        named(new QCheckBox(QStringLiteral("Customize IP List"), central), "cbCustomIPList");
    bAddNewIP = named(new QPushButton(QStringLiteral("&Add New IP"), central), "bAddNewIP");
    bAddNewIP->setMinimumSize(89, 25);
    bAddNewIP->setAutoDefault(false);
    lvMain = named(new ResultView(model_, central), "lvMain");

    // Range row: the stop button takes the start button's place, so exactly
    // one of the two shows at that spot.
    auto* rangeRow = new QHBoxLayout;
    rangeRow->setSpacing(7);
    rangeRow->addWidget(new QLabel(QStringLiteral("IP Range From"), central));
    rangeRow->addWidget(reStartIP);
    rangeRow->addWidget(new QLabel(QStringLiteral("To"), central));
    rangeRow->addWidget(reEndIP);
    rangeRow->addSpacing(3);
    rangeRow->addWidget(bStartScan);
    rangeRow->addWidget(bStopScan);
    rangeRow->addStretch();

    auto* listRow = new QHBoxLayout;
    listRow->setSpacing(7);
    listRow->addWidget(cbCustomIPList);
    listRow->addWidget(bAddNewIP);
    listRow->addStretch();

    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(8, 10, 8, 0);
    controls->setSpacing(4);
    controls->addLayout(rangeRow);
    controls->addLayout(listRow);

    // The list runs from the left edge to the right edge of the window and
    // down to the status bar.
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kListGap);
    layout->addLayout(controls);
    layout->addWidget(lvMain, 1);
    setCentralWidget(central);
}

void TfrmMain::BuildActions() {
    auto action = [this](const QString& text, const char* name, const QString& hint = {}) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty()) {
            a->setToolTip(hint);
        }
        return a;
    };
    miStartScan = action(QStringLiteral("&Begin Scan"), "miStartScan");
    miStartScan->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    miStartScan->setIcon(StartIcon());
    miLoadCustomList =
        action(QStringLiteral("&Load Custom List"), "miLoadCustomList", "Open custom ip list");
    miLoadCustomList->setIcon(StandardIcon(QStyle::SP_DialogOpenButton));
    miSaveCustomList = action(QStringLiteral("Save &Custom List"), "miSaveCustomList");
    miSaveCustomList->setIcon(StandardIcon(QStyle::SP_DialogSaveButton));
    miExport = action(QStringLiteral("&Export"), "miExport");
    miExit = action(QStringLiteral("E&xit"), "miExit", "Exit the program");
    miExit->setIcon(StandardIcon(QStyle::SP_DialogCloseButton));

    aRemoveItem =
        action(QStringLiteral("&Remove Selected Item"), "aRemoveItem", "Remve the select item");
    aRemoveItem->setShortcut(QKeySequence(Qt::Key_Delete));
    aRemoveItem->setIcon(StandardIcon(QStyle::SP_TrashIcon));
    miRemoveAllItems =
        action(QStringLiteral("R&emove All Items"), "miRemoveAllItems", "Remove all items");
    miRemoveAllItems->setIcon(StandardIcon(QStyle::SP_DialogDiscardButton));
    aAddNewIP = action(QStringLiteral("&Add New IP"), "aAddNewIP");
    miCopyStartIP =
        action(QStringLiteral("&Copy Start IP"), "miCopyStartIP", "Copy Start IP to End IP");
    miCopyStartIP->setIcon(StandardIcon(QStyle::SP_ArrowRight));
    miFillIP = action(QStringLiteral("&Fill IP By Local Host"), "miFillIP");
    miOptions = action(QStringLiteral("&Options"), "miOptions", "Options (Ctrl + O)");
    miOptions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    miOptions->setIcon(StandardIcon(QStyle::SP_FileDialogDetailedView));

    miShowGridLines = action(QStringLiteral("Show &Grid Lines"), "miShowGridLines");
    miShowGridLines->setCheckable(true);
    aOpenIP = action(QStringLiteral("&Open the IP..."), "aOpenIP");
    aOpenIP->setIcon(StandardIcon(QStyle::SP_DriveNetIcon));
    miAutoSize = action(QStringLiteral("&Auto Size Columns"), "miAutoSize");

    aHelp = action(QStringLiteral("Homepage"), "aHelp", "Homepage");
    aHelp->setIcon(StandardIcon(QStyle::SP_DirHomeIcon));
    miAbout = action(QStringLiteral("About"), "miAbout", "About");
    miAbout->setIcon(StandardIcon(QStyle::SP_MessageBoxInformation));
    miHelpExit = action(QStringLiteral("&Exit"), "miHelpExit");

    tbStartScan = action(QStringLiteral("Start Scanning"), "tbStartScan", "Start Scanning");
    tbStartScan->setIcon(StartIcon());
}

void TfrmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("mnFile"));
    file->addAction(miStartScan);
    file->addSeparator();
    file->addAction(miLoadCustomList);
    file->addAction(miSaveCustomList);
    file->addSeparator();
    file->addAction(miExport);
    file->addSeparator();
    file->addAction(miExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("mnEdit"));
    edit->setToolTipsVisible(true);
    edit->addAction(aRemoveItem);
    edit->addAction(miRemoveAllItems);
    edit->addSeparator();
    edit->addAction(aAddNewIP);
    edit->addSeparator();
    edit->addAction(miCopyStartIP);
    edit->addAction(miFillIP);
    edit->addSeparator();
    edit->addAction(miOptions);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("mnView"));
    view->addAction(miShowGridLines);
    view->addSeparator();
    view->addAction(aOpenIP);
    view->addSeparator();
    view->addAction(miAutoSize);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("mnHelp"));
    help->addAction(aHelp);
    help->addSeparator();
    help->addAction(miAbout);
    help->addSeparator();
    help->addAction(miHelpExit);
}

void TfrmMain::BuildToolBar() {
    // At the top, across the whole width, at every window width.
    ToolBar1 = new QToolBar(QStringLiteral("Tool bar"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(kToolBarHeight);
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->toggleViewAction()->setEnabled(false);
    for (QAction* a : {tbStartScan, miLoadCustomList, aRemoveItem, miRemoveAllItems, miCopyStartIP,
                       aOpenIP, miOptions, miExit, aHelp, miAbout}) {
        ToolBar1->addAction(a);
    }
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    setContextMenuPolicy(Qt::NoContextMenu);
}

// The scan history: its summary of changes stands beside "Scan Finish!".
void TfrmMain::AttachHistory() {
    history_ = std::make_unique<WindowHistory>(*model_, *controller_, *this,
                                               history::DefaultDatabasePath());
    connect(history_.get(), &WindowHistory::summaryChanged, statusPanel1_, &QLabel::setText);
    changesFilter_ = std::make_unique<ChangesFilter>(*lvMain, *model_, history_->Marks());
    auto* changesOnly = new QAction(QStringLiteral("Show &Changes Only"), this);
    changesOnly->setObjectName(QStringLiteral("aShowChangesOnly"));
    changesOnly->setCheckable(true);
    connect(changesOnly, &QAction::toggled, changesFilter_.get(), &ChangesFilter::SetOn);
    if (auto* view = findChild<QMenu*>(QStringLiteral("mnView"))) {
        view->addSeparator();
        view->addAction(changesOnly);
    }
    connect(history_.get(), &WindowHistory::historyMessage, statusPanel1_,
            [this](const QString& text) {
                statusPanel1_->setText(text);
                statusPanel1_->setToolTip(text);
            });
}

void TfrmMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    statusPanel0_ = new QLabel(bar);
    statusPanel0_->setObjectName(QStringLiteral("StatusPanel0"));
    statusPanel0_->setFixedWidth(StatusPanelWidth(*statusPanel0_));
    statusPanel1_ = new QLabel(bar);
    statusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel1_->setMinimumWidth(kStatusPanel1Width);
    bar->addWidget(statusPanel0_);
    bar->addWidget(statusPanel1_, 1);

    // Over the status bar, right of panel 0; placed by ArrangeControls.
    ProgressBar1 = new QProgressBar(bar);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, engine::kProgressMax);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    bar->installEventFilter(this);
}

void TfrmMain::ConnectCommands() {
    Timer1.setObjectName(QStringLiteral("Timer1"));
    connect(&Timer1, &QTimer::timeout, controller_.get(), &ScanController::Timer1Timer);

    connect(bStartScan, &QPushButton::clicked, controller_.get(), &ScanController::bStartScanClick);
    connect(tbStartScan, &QAction::triggered, controller_.get(), &ScanController::bStartScanClick);
    connect(bStopScan, &QPushButton::clicked, controller_.get(), &ScanController::bStopScanClick);
    connect(miStartScan, &QAction::triggered, this, &TfrmMain::miStartScanClick);

    connect(miLoadCustomList, &QAction::triggered, this, &TfrmMain::miLoadCustomListClick);
    connect(miSaveCustomList, &QAction::triggered, this, &TfrmMain::miSaveCustomListClick);
    connect(miExport, &QAction::triggered, this, &TfrmMain::miExportClick);
    connect(miExit, &QAction::triggered, this, &QWidget::close);
    connect(miHelpExit, &QAction::triggered, this, &QWidget::close);

    connect(aRemoveItem, &QAction::triggered, lvMain, &ResultView::RemoveSelected);
    connect(miRemoveAllItems, &QAction::triggered, lvMain, &ResultView::RemoveAll);
    connect(aAddNewIP, &QAction::triggered, this, &TfrmMain::aAddNewIPExecute);
    connect(bAddNewIP, &QPushButton::clicked, aAddNewIP, &QAction::trigger);
    connect(aAddNewIP, &QAction::enabledChanged, bAddNewIP, &QWidget::setEnabled);
    connect(miCopyStartIP, &QAction::triggered, this, &TfrmMain::miCopyStartIPClick);
    connect(miFillIP, &QAction::triggered, this, &TfrmMain::miFillIPClick);
    connect(miOptions, &QAction::triggered, this, &TfrmMain::miOptionsClick);

    connect(miShowGridLines, &QAction::triggered, this, &TfrmMain::miShowGridLinesClick);
    connect(aOpenIP, &QAction::triggered, lvMain, &ResultView::OpenSelectedHost);
    connect(miAutoSize, &QAction::triggered, lvMain, &ResultView::AutoSizeColumns);
    connect(aHelp, &QAction::triggered, this, &TfrmMain::aHelpExecute);
    connect(miAbout, &QAction::triggered, this, &TfrmMain::miAboutClick);

    connect(cbCustomIPList, &QCheckBox::toggled, this, &TfrmMain::cbCustomIPListClick);

    // Enabling follows the selection, the check box and the row count.
    auto selectionState = [this](bool hasSelection) {
        aRemoveItem->setEnabled(hasSelection);
        aOpenIP->setEnabled(hasSelection);
    };
    connect(lvMain, &ResultView::SelectionStateChanged, this, selectionState);
    selectionState(lvMain->HasSelection());
    for (auto signal : {&ResultModel::rowsInserted, &ResultModel::rowsRemoved}) {
        connect(model_, signal, this, &TfrmMain::UpdateListActions);
    }
    connect(model_, &ResultModel::modelReset, this, &TfrmMain::UpdateListActions);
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
    }
    ApplyAutoRefresh();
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
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    ArrangeControls();
}

void TfrmMain::SetProgressPosition(int position) {
    ProgressBar1->setValue(std::clamp(position, 0, engine::kProgressMax));
}

void TfrmMain::AdvanceProgress(int step) {
    SetProgressPosition(ProgressBar1->value() + step);
}

bool TfrmMain::IsProgressVisible() const {
    return !ProgressBar1->isHidden();
}

void TfrmMain::ScanFinished() {
    SetStatusText(kScanFinishedText);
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
    aAddNewIP->setEnabled(IsListMode());
    miSaveCustomList->setEnabled(IsListMode() && model_->RowCount() > 0);
}

void TfrmMain::cbCustomIPListClick(bool checked) {
    reStartIP->setWholeEnabled(!checked);
    reEndIP->setWholeEnabled(reStartIP->WholeEnabled());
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
    ExportResults(this, SaveDialog1, *model_, StartIPText(), EndIPText());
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

void TfrmMain::miAboutClick() {
    settings::TfrmAbout about(this);
    about.exec();
}

}  // namespace vantor::app
