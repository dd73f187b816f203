// The main window's construction: controls, actions, menus, tool bar, status
// bar, and the connections between them and the scan controller.

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ChangeNotice.h"
#include "app/ResultModel.h"
#include "app/WindowHistory.h"
#include "app/WindowTelling.h"
#include "app/ui/ChangesFilter.h"
#include "app/ui/DesktopNotices.h"
#include "app/ui/InterfaceChoice.h"
#include "app/ui/MainWindow.h"
#include "app/ui/MainWindowLook.h"
#include "app/ui/ResultView.h"
#include "history/Location.h"
#include "widgets/RIPEdit.h"

namespace vantor::app {

using settings::OptionsSetting;

namespace {

// Design sizes, in pixels of a 96-dpi screen.
constexpr int kStatusPanel0Width = 200;
// Room between the panel's text and the progress bar beside it.
constexpr int kStatusPanelPadding = 8;
constexpr int kStatusPanel1Width = 50;
constexpr int kToolBarHeight = 32;
constexpr int kListGap = 10;
// Long enough to read a failed delivery's reason.
constexpr int kTellingNoteMs = 15000;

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

}  // namespace

void TfrmMain::BuildControls() {
    auto* central = new QWidget(this);
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };

    reStartIP = named(new widgets::TRIPEdit(central), "reStartIP");
    reEndIP = named(new widgets::TRIPEdit(central), "reEndIP");
    reStartIP->NameForScreenReaders(QStringLiteral("IP Range From"));
    reEndIP->NameForScreenReaders(QStringLiteral("IP Range To"));
    bStartScan = named(new QPushButton(kStartCaption, central), "bStartScan");
    bStopScan = named(new QPushButton(kStopCaption, central), "bStopScan");
    for (QPushButton* button : {bStartScan, bStopScan}) {
        button->setMinimumSize(101, 30);
        button->setAutoDefault(false);
    }
    // Created in the layout's order, which the Tab key follows.
    cbInterface = named(new InterfaceChoice(central), "cbInterface");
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
    // The machine's interfaces, each filling the range with its subnet.
    rangeRow->addSpacing(8);
    auto* interfaceLabel = new QLabel(QStringLiteral("&Interface"), central);
    interfaceLabel->setBuddy(cbInterface);
    rangeRow->addWidget(interfaceLabel);
    rangeRow->addWidget(cbInterface);
    rangeRow->addStretch();

    // Text matched against every column of the list (Ctrl+F).
    leFilter = named(new QLineEdit(central), "leFilter");
    leFilter->setPlaceholderText(QStringLiteral("Filter"));
    leFilter->setClearButtonEnabled(true);
    leFilter->setToolTip(QStringLiteral("Show only the rows holding this text (Ctrl+F)"));

    auto* listRow = new QHBoxLayout;
    listRow->setSpacing(7);
    listRow->addWidget(cbCustomIPList);
    listRow->addWidget(bAddNewIP);
    listRow->addStretch();
    listRow->addWidget(leFilter);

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
    miLoadCustomList->setIcon(ThemeIcon("document-open", QStyle::SP_DialogOpenButton));
    miSaveCustomList = action(QStringLiteral("Save &Custom List"), "miSaveCustomList");
    miSaveCustomList->setIcon(ThemeIcon("document-save", QStyle::SP_DialogSaveButton));
    miExport = action(QStringLiteral("&Export"), "miExport");
    miExport->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    miExit = action(QStringLiteral("E&xit"), "miExit", "Exit the program");
    miExit->setIcon(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton));

    aRemoveItem =
        action(QStringLiteral("&Remove Selected Item"), "aRemoveItem", "Remve the select item");
    aRemoveItem->setShortcut(QKeySequence(Qt::Key_Delete));
    aRemoveItem->setIcon(ThemeIcon("edit-delete", QStyle::SP_TrashIcon));
    miRemoveAllItems =
        action(QStringLiteral("R&emove All Items"), "miRemoveAllItems", "Remove all items");
    miRemoveAllItems->setIcon(ThemeIcon("edit-clear-all", QStyle::SP_DialogDiscardButton));
    aAddNewIP = action(QStringLiteral("&Add New IP"), "aAddNewIP");
    miCopyStartIP =
        action(QStringLiteral("&Copy Start IP"), "miCopyStartIP", "Copy Start IP to End IP");
    miCopyStartIP->setIcon(ThemeIcon("go-next", QStyle::SP_ArrowRight));
    miFillIP = action(QStringLiteral("&Fill IP By Local Host"), "miFillIP");
    miOptions = action(QStringLiteral("&Options"), "miOptions", "Options (Ctrl + O)");
    miOptions->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    miOptions->setIcon(ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView));

    miShowGridLines = action(QStringLiteral("Show &Grid Lines"), "miShowGridLines");
    miShowGridLines->setCheckable(true);
    aOpenIP = action(QStringLiteral("&Open the IP..."), "aOpenIP");
    aOpenIP->setIcon(ThemeIcon("network-workgroup", QStyle::SP_DriveNetIcon));
    miAutoSize = action(QStringLiteral("&Auto Size Columns"), "miAutoSize");
    miAutoSize->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));

    aHelpContents = action(QStringLiteral("&Contents"), "aHelpContents");
    aHelpContents->setShortcut(QKeySequence(Qt::Key_F1));
    aHelp = action(QStringLiteral("&Homepage"), "aHelp", "Homepage");
    aHelp->setIcon(ThemeIcon("go-home", QStyle::SP_DirHomeIcon));
    miAbout = action(QStringLiteral("A&bout"), "miAbout", "About");
    miAbout->setIcon(ThemeIcon("help-about", QStyle::SP_MessageBoxInformation));
    miHelpExit = action(QStringLiteral("&Exit"), "miHelpExit");

    tbStartScan = action(QStringLiteral("Start Scanning"), "tbStartScan", "Start Scanning");
    tbStartScan->setIcon(StartIcon());
}

void TfrmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnFile"));
    file->addAction(miStartScan);
    file->addSeparator();
    file->addAction(miLoadCustomList);
    file->addAction(miSaveCustomList);
    file->addSeparator();
    file->addAction(miExport);
    file->addSeparator();
    file->addAction(miExit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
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

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnView"));
    view->addAction(miShowGridLines);
    view->addSeparator();
    view->addAction(aOpenIP);
    view->addSeparator();
    view->addAction(miAutoSize);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnHelp"));
    help->addAction(aHelpContents);
    help->addSeparator();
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
    history_ = std::make_unique<WindowHistory>(
        *model_, *controller_, *this, history::DatabaseLocation(OptionsSetting.HistoryDatabase));
    connect(history_.get(), &WindowHistory::summaryChanged, statusPanel1_, &QLabel::setText);
    changesFilter_ = std::make_unique<ChangesFilter>(*lvMain, *model_, history_->Marks());
    auto* changesOnly = new QAction(QStringLiteral("Show &Changes Only"), this);
    changesOnly->setObjectName(QStringLiteral("aShowChangesOnly"));
    changesOnly->setCheckable(true);
    connect(changesOnly, &QAction::toggled, changesFilter_.get(), &ChangesFilter::SetOn);
    connect(leFilter, &QLineEdit::textChanged, changesFilter_.get(), &ChangesFilter::SetText);
    auto* filterRows = new QAction(QStringLiteral("Filter Rows"), this);
    filterRows->setObjectName(QStringLiteral("aFilterRows"));
    filterRows->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(filterRows, &QAction::triggered, leFilter, [this] {
        leFilter->setFocus(Qt::ShortcutFocusReason);
        leFilter->selectAll();
    });
    addAction(filterRows);
    connect(changesFilter_.get(), &ChangesFilter::shownRowsChanged, shownRowsPanel_,
            &QLabel::setText);
    // The changes of one set of targets say nothing about another's.
    connect(history_.get(), &WindowHistory::targetsChanged, changesOnly,
            [changesOnly] { changesOnly->setChecked(false); });
    if (auto* view = findChild<QMenu*>(QStringLiteral("mnView"))) {
        view->addSeparator();
        view->addAction(changesOnly);
    }
    connect(history_.get(), &WindowHistory::historyMessage, statusPanel1_,
            [this](const QString& text) {
                statusPanel1_->setText(text);
                statusPanel1_->setToolTip(text);
            });
    AttachHistoryDialog();
}

// Changes an auto-refresh scan finds reach a user who is not looking at the
// window.
void TfrmMain::AttachNotices() {
    noticeSender_ = DesktopNoticeSender(*this, [this] { WMShowInstance(); });
    connect(history_.get(), &WindowHistory::compared, this,
            [this](const history::ScanChanges& changes, bool autoRefreshScan) {
                const NoticeOccasion occasion{autoRefreshScan, OptionsSetting.MarkChanges,
                                              isMinimized() || !isActiveWindow()};
                if (const auto notice = ChangeNoticeFor(changes, occasion);
                    notice && noticeSender_) {
                    noticeSender_->Send(*notice);
                }
            });
}

// Besides the desktop notice, the ways the options ask for; what fails is
// said in the status bar, never in a box that would wait for the user.
void TfrmMain::AttachTelling() {
    telling_ = std::make_unique<WindowTelling>(
        [this](const QString& message) { statusBar()->showMessage(message, kTellingNoteMs); },
        &history_->Saver());
    connect(history_.get(), &WindowHistory::autoRefreshCompared, this,
            [this](const history::ScanChanges& changes, const history::ScanRecord& scan) {
                telling_->Tell(changes, scan, OptionsSetting);
            });
}

void TfrmMain::SetNoticeSender(std::unique_ptr<NoticeSender> sender) {
    noticeSender_ = std::move(sender);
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
    shownRowsPanel_ = new QLabel(bar);
    shownRowsPanel_->setObjectName(QStringLiteral("ShownRowsPanel"));
    bar->addWidget(statusPanel0_);
    bar->addWidget(statusPanel1_, 1);
    bar->addPermanentWidget(shownRowsPanel_);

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
    connect(lvMain, &ResultView::openFailed, this, &TfrmMain::ShowError);
    connect(miAutoSize, &QAction::triggered, lvMain, &ResultView::AutoSizeColumns);
    connect(aHelp, &QAction::triggered, this, &TfrmMain::aHelpExecute);
    connect(aHelpContents, &QAction::triggered, this, &TfrmMain::aHelpContentsExecute);
    connect(miAbout, &QAction::triggered, this, &TfrmMain::miAboutClick);

    connect(cbCustomIPList, &QCheckBox::toggled, this, &TfrmMain::cbCustomIPListClick);
    connect(cbInterface, &InterfaceChoice::rangeChosen, this, &TfrmMain::FillRangeFromInterface);
    // Hardware addresses and vendors vary the most in width from scan to scan.
    connect(controller_.get(), &ScanController::finished, lvMain, [this] {
        lvMain->FitColumns({engine::kColumnMac, engine::kColumnVendor});
    });

    // Enabling follows the selection, the check box, the row count and
    // whether a saved scan is shown.
    connect(lvMain, &ResultView::SelectionStateChanged, this, &TfrmMain::UpdateListActions);
    for (auto signal : {&ResultModel::rowsInserted, &ResultModel::rowsRemoved}) {
        connect(model_, signal, this, &TfrmMain::UpdateListActions);
    }
    connect(model_, &ResultModel::modelReset, this, &TfrmMain::UpdateListActions);
}

}  // namespace vantor::app
