#pragma once

// The main window: the address range, the start and stop buttons, the custom
// list controls, the result list, the status bar with its progress bar, the
// menus and the tool bar. It holds the result model and the scan controller
// and hands every command to them, to the custom-list commands or to a dialog.

#include <QFileDialog>
#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/ScanController.h"
#include "history/Record.h"
#include "settings/Global.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolBar;

namespace vantor::widgets {
class TRIPEdit;
}

namespace vantor::app {

class WindowHistory;
class HostRescan;
class DeviceLabels;
class ChangesFilter;
class NoticeSender;
class WindowTelling;
class HistoryBrowser;
class HistoryDialog;

class InterfaceChoice;
class ResultModel;
class ResultView;

inline const QString kProductName = QStringLiteral("Vantor IP Scanner");
inline const QString kScanFinishedText = QStringLiteral("Scan Finish!");

class TfrmMain : public QMainWindow, public ScanControls, public settings::WindowPlacement {
    Q_OBJECT

public:
    // Finds the local host's dotted IPv4 address; runs off the main thread.
    using LocalAddressLookup = std::function<QString()>;

    // Loads the settings (and the stored placement) as it is created.
    explicit TfrmMain(LocalAddressLookup lookup = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The local host's address; empty until the lookup started at the first
    // display has answered, or when it found none.
    [[nodiscard]] const QString& FLocalIP() const { return localIP_; }
    // The address last added to the custom list; "0.0.0.0" before the first.
    [[nodiscard]] const QString& FLastAddedIP() const { return lastAddedIP_; }
    // The "Count" of the custom list file loaded last; 0 before the first load.
    [[nodiscard]] int FLoadedListCount() const { return loadedListCount_; }

    [[nodiscard]] ResultModel& Results() const { return *model_; }
    [[nodiscard]] ResultView& ResultList() const { return *lvMain; }
    [[nodiscard]] ScanController& Controller() const { return *controller_; }
    [[nodiscard]] WindowHistory& History() const { return *history_; }
    [[nodiscard]] HostRescan& Rescan() const { return *rescan_; }
    [[nodiscard]] DeviceLabels& Labels() const { return *labels_; }
    // Where the notice of changes found by an auto-refresh scan goes while
    // the user is elsewhere; the desktop's notifications unless replaced.
    void SetNoticeSender(std::unique_ptr<NoticeSender> sender);

    // Shows, restores and raises the window: what a later start of the
    // program asks for.
    void WMShowInstance();

    // engine::ScanDisplay.
    void SetStatusText(const QString& text) override;
    void ShowProgress() override;
    void SetProgressPosition(int position) override;
    void AdvanceProgress(int step) override;
    void ShowProgressBusy() override;
    [[nodiscard]] bool IsProgressVisible() const override;
    void ScanFinished() override;

    // ScanControls.
    [[nodiscard]] QString StartIPText() const override;
    [[nodiscard]] QString EndIPText() const override;
    [[nodiscard]] bool IsListMode() const override;
    void ShowScanRunning(bool running) override;
    void RestoreIfMinimized() override;
    [[nodiscard]] bool IsUserAway() const override;
    void ShowError(const QString& text) override;
    [[nodiscard]] QString LocalIP() const override { return localIP_; }

    // WindowPlacement.
    [[nodiscard]] QRect CurrentBounds() const override;
    [[nodiscard]] QSize ScreenSize() const override;
    void ApplyBounds(const QRect& bounds) override;
    [[nodiscard]] std::optional<int> ShowState() const override;

signals:
    // The local address lookup has answered (FLocalIP is set).
    void localIPKnown(const QString& address);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void AttachHistory();
    void AttachNotices();
    void AttachTelling();
    void AttachHistoryDialog();
    // The row menu's Rescan This Host and Wake Up.
    void AttachRowCommands();
    void RescanHost(const QString& address);
    void WakeHost(const QString& hardware, const QString& address);
    void AttachDevices();
    // The Label column and the marks of devices not yet known follow the options.
    void ApplyDeviceOptions();
    // The devices of the rows the list shows (after its filters) become known.
    void MarkAllShownAsKnown();
    void OpenDeviceDialog(int row);
    void ConnectCommands();

    void FormShow();
    void FormActivate();
    void FormClose();
    void ArrangeControls();
    void StartLocalAddressLookup();
    void TakeLookupAnswer();
    void LocalAddressFound(const QString& address);
    void FillRangeFromSettings();
    void FocusRangeStart();
    void FillRangeFromLocalAddress();
    void FillRangeFromInterface(const QString& first, const QString& last);
    void ApplyAutoRefresh();
    void UpdateListActions();

    // The history dialog and a saved scan shown read-only in the list.
    void OpenHistoryDialog();
    void OpenSavedScan(qint64 id);
    void ShowSavedScan(const history::ScanRecord& scan);
    void LeaveSavedScan();
    void SavedScansDeleted(const QList<qint64>& ids);
    void ShowSavedScanTitle(bool deleted);
    [[nodiscard]] bool IsShowingSavedScan() const { return shownSaved_.has_value(); }

    // Commands.
    void miStartScanClick();
    void miLoadCustomListClick();
    void miSaveCustomListClick();
    void miExportClick();
    void aAddNewIPExecute();
    void miCopyStartIPClick();
    void miFillIPClick();
    void miOptionsClick();
    void miShowGridLinesClick(bool checked);
    void aHelpExecute();
    // The manual page in the desktop's help viewer, or the README the
    // package installs where no viewer answers.
    void aHelpContentsExecute();
    void miAboutClick();
    void cbCustomIPListClick(bool checked);

    LocalAddressLookup lookup_;
    QString localIP_;
    QString lastAddedIP_ = QStringLiteral("0.0.0.0");
    int loadedListCount_ = 0;
    bool shownOnce_ = false;
    bool activatedOnce_ = false;
    bool closed_ = false;
    bool localLookupDone_ = false;
    // The range as filled from the local address at the first activation,
    // before the lookup had answered; refilled when it answers unless the
    // user has changed it meanwhile.
    QString provisionalRange_;
    // The lookup runs on its own thread and leaves its answer here.
    std::thread lookupThread_;
    std::mutex lookupMutex_;
    std::optional<QString> lookupAnswer_;

    ResultModel* model_ = nullptr;
    std::unique_ptr<ScanController> controller_;
    std::unique_ptr<HostRescan> rescan_;
    std::unique_ptr<WindowHistory> history_;
    std::unique_ptr<ChangesFilter> changesFilter_;  // reads history_'s marks: goes first
    std::unique_ptr<DeviceLabels> labels_;          // uses history_'s thread: goes first
    std::unique_ptr<NoticeSender> noticeSender_;
    std::unique_ptr<WindowTelling> telling_;
    std::unique_ptr<HistoryBrowser> historyBrowser_;  // uses history_'s thread: goes first
    HistoryDialog* historyDialog_ = nullptr;          // made at its first use
    // The saved scan the list shows, until the next scan starts.
    struct ShownSavedScan {
        history::ScanRecord scan;  // without its hosts
        QString firstIp;
        QString endIp;
    };
    std::optional<ShownSavedScan> shownSaved_;
    qint64 savedScanAsked_ = 0;  // the saved scan being read to be shown; 0 for none

    widgets::TRIPEdit* reStartIP = nullptr;
    widgets::TRIPEdit* reEndIP = nullptr;
    InterfaceChoice* cbInterface = nullptr;
    QPushButton* bStartScan = nullptr;
    QPushButton* bStopScan = nullptr;
    QCheckBox* cbCustomIPList = nullptr;
    QPushButton* bAddNewIP = nullptr;
    ResultView* lvMain = nullptr;
    QLineEdit* leFilter = nullptr;
    QLabel* statusPanel0_ = nullptr;
    QLabel* statusPanel1_ = nullptr;
    QLabel* shownRowsPanel_ = nullptr;  // how many rows a filter lets through
    QProgressBar* ProgressBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QTimer Timer1;
    QFileDialog SaveDialog1;
    QFileDialog OpenDialog1;

    QAction* miStartScan = nullptr;
    QAction* miLoadCustomList = nullptr;
    QAction* miSaveCustomList = nullptr;
    QAction* miExport = nullptr;
    QAction* miExit = nullptr;
    QAction* aRemoveItem = nullptr;
    QAction* miRemoveAllItems = nullptr;
    QAction* aAddNewIP = nullptr;
    QAction* miCopyStartIP = nullptr;
    QAction* miFillIP = nullptr;
    QAction* miOptions = nullptr;
    QAction* miShowGridLines = nullptr;
    QAction* aOpenIP = nullptr;
    QAction* miAutoSize = nullptr;
    QAction* aMarkAllKnown = nullptr;
    QAction* aHelp = nullptr;
    QAction* aHelpContents = nullptr;
    QAction* miAbout = nullptr;
    QAction* miHelpExit = nullptr;
    QAction* tbStartScan = nullptr;
};

}  // namespace vantor::app
