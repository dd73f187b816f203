#pragma once

// The window's scans and the scan history: every scan that ends is saved (on
// the history's own thread, while "Keep a scan history" is on), and when it
// was compared with the last finished scan of the same targets, the list
// shows what changed ("Mark changes since the last scan"): new rows marked,
// gone hosts added as rows with their last known cells (or their dead row
// marked), a changed host name or MAC address marked on its cell. Gone rows
// come after the last phase and go at the next scan's start.
//
// A history on a server comes with this computer's file, where a scan waits
// while the server cannot be reached; the scans waiting are sent every
// minute (on the history's thread) and before the next save.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <set>

#include "app/ChangeMarks.h"
#include "history/Saver.h"

namespace vantor::app {

// Often enough that a server back after a short outage soon has every scan,
// seldom enough to cost it nothing while it is away.
inline constexpr std::chrono::milliseconds kSendWaitingEvery{60 * 1000};

class ResultModel;
class ScanController;
class ScanControls;

class WindowHistory : public QObject {
    Q_OBJECT

public:
    WindowHistory(ResultModel& rows, ScanController& controller, ScanControls& controls,
                  const QString& databasePath, QObject* parent = nullptr);
    // localCopy: where scans wait while databasePath cannot take them (see
    // history::Saver); they are sent every sendEvery.
    WindowHistory(ResultModel& rows, ScanController& controller, ScanControls& controls,
                  const QString& databasePath, const QString& localCopy,
                  std::chrono::milliseconds sendEvery = kSendWaitingEvery,
                  QObject* parent = nullptr);
    ~WindowHistory() override;

    [[nodiscard]] const ChangeMarks& Marks() const { return marks_; }
    // The history's thread, shared with whatever else reads the database.
    [[nodiscard]] history::Saver& Saver() const { return *saver_; }
    // The saves and reads from now on use the history at location, with a
    // local copy for the scans a server cannot take (sent by the timer).
    void Relocate(const QString& location);
    // The history and the site the options name: the window's history is
    // made before its options are read.
    void FollowOptions();
    // A scan is sweeping, also an auto-refresh scan that already reported its end.
    [[nodiscard]] bool IsSweeping() const;

    // The list no longer shows the last scan (a saved one is shown): its
    // marks and gone rows go, and its save, if still under way, changes nothing.
    void ClearChanges();
    // The user has the window in front again: the scan it shows counts as
    // seen, and later marks compare with it.
    void UserLooks();

signals:
    // The summary of the changes ("" when there is none to show).
    void summaryChanged(const QString& text);
    // Why the history could not be used, once per scan.
    void historyMessage(const QString& text);
    // The scan was compared with the last finished scan of the same targets.
    void compared(const history::ScanChanges& changes, bool autoRefreshScan);
    // The same for a scan the auto-refresh timer started, with the scan
    // as saved: what is told to people who are not watching.
    void autoRefreshCompared(const history::ScanChanges& changes, const history::ScanRecord& scan);
    // The scan's save (and comparison) is done; for tests and the dialog.
    void saveDone(bool saved);
    // A scan starts on other targets than the scan before it.
    void targetsChanged();
    // The scans waiting on this computer were sent (some of them when
    // outcome.fault is set); for tests and the list of saved scans.
    void waitingSent(int sent, int waiting);

private:
    void FollowSite();
    void ScanStarts();
    void SendWaiting();
    void ScanEnds();
    void ClearMarks();
    void Apply(const history::SaveOutcome& outcome, const history::ScanRecord& scan);
    // The changes the marks show: against the last scan the user saw, while
    // auto-refresh rounds run unseen; otherwise the saver's comparison.
    history::ScanChanges ChangesToShow(const history::SaveOutcome& outcome,
                                       const history::ScanRecord& scan);
    void AddGoneRows(const history::ScanChanges& changes);
    void RemoveGoneRows();

    ResultModel& rows_;
    ScanController& controller_;
    ScanControls& controls_;
    std::unique_ptr<history::Saver> saver_;
    QTimer sendTimer_;
    QString site_;  // the site the saver saves for
    ChangeMarks marks_;
    history::ScanRecord scan_;                   // targets and start of the scan under way
    QString lastTargetKey_;                      // of the scan before
    std::optional<history::ScanRecord> seen_;    // the last scan the user saw
    std::optional<history::ScanRecord> unseen_;  // the latest round shown while away
    std::set<QString> goneRows_;                 // rows this object added
    quint64 serial_ = 0;                         // a save of an older scan changes nothing
    bool starting_ = false;
    bool quietSweep_ = false;
    bool autoRefreshScan_ = false;  // of the scan under way
};

}  // namespace vantor::app
