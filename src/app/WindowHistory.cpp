#include "app/WindowHistory.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include "app/ResultModel.h"
#include "app/SavedScan.h"
#include "app/ScanController.h"
#include "engine/IpAddress.h"
#include "history/Changes.h"
#include "history/Location.h"
#include "history/Snapshot.h"
#include "history/TargetKey.h"
#include "settings/Global.h"

namespace vantor::app {

using settings::OptionsSetting;

WindowHistory::WindowHistory(ResultModel& rows, ScanController& controller, ScanControls& controls,
                             const QString& databasePath, QObject* parent)
    : WindowHistory(rows, controller, controls, databasePath, history::LocalCopyFor(databasePath),
                    kSendWaitingEvery, parent) {}

WindowHistory::WindowHistory(ResultModel& rows, ScanController& controller, ScanControls& controls,
                             const QString& databasePath, const QString& localCopy,
                             std::chrono::milliseconds sendEvery, QObject* parent)
    : QObject(parent),
      rows_(rows),
      controller_(controller),
      controls_(controls),
      saver_(std::make_unique<history::Saver>(databasePath, history::SiteOf(OptionsSetting.Site),
                                              localCopy)),
      site_(history::SiteOf(OptionsSetting.Site)) {
    connect(&sendTimer_, &QTimer::timeout, this, &WindowHistory::SendWaiting);
    sendTimer_.setInterval(sendEvery);
    if (!localCopy.isEmpty()) {
        sendTimer_.start();
    }
    rows_.AddDecoration(&marks_);
    connect(&controller_, &ScanController::runningChanged, this, [this](bool running) {
        if (running) {
            ScanStarts();
        }
    });
    connect(&controller_, &ScanController::finished, this, [this] {
        if (starting_) {
            quietSweep_ = true;  // an auto-refresh scan: saved when its sweep ends
        } else {
            ScanEnds();
        }
    });
    connect(&controller_, &ScanController::sweepEnded, this, [this] {
        if (std::exchange(quietSweep_, false)) {
            ScanEnds();
        }
    });
}

void WindowHistory::Relocate(const QString& location) {
    const QString localCopy = history::LocalCopyFor(location);
    saver_->Relocate(location, localCopy);
    if (localCopy.isEmpty()) {
        sendTimer_.stop();
    } else if (!sendTimer_.isActive()) {
        sendTimer_.start();
    }
}

WindowHistory::~WindowHistory() {
    rows_.RemoveDecoration(&marks_);
    // The saver finishes the save under way; its result finds nobody.
}

// Runs before the controller prepares the rows: a list-mode scan keeps its
// rows, so the gone rows of the last scan go now.
// The answer comes back to this thread; the window never waits for it.
void WindowHistory::SendWaiting() {
    auto sending = std::make_shared<std::future<history::SendOutcome>>(saver_->SendWaiting());
    const QPointer<WindowHistory> self(this);
    saver_->Post([self, sending](history::Database&) {
        const history::SendOutcome outcome = sending->get();
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome] {
                if (self) {
                    emit self->waitingSent(outcome.sent, outcome.waiting);
                }
            },
            Qt::QueuedConnection);
    });
}

void WindowHistory::FollowOptions() {
    Relocate(history::DatabaseLocation(OptionsSetting.HistoryDatabase));
    FollowSite();
}

void WindowHistory::FollowSite() {
    if (const QString site = history::SiteOf(OptionsSetting.Site); site != site_) {
        site_ = site;
        saver_->SetSite(site);
    }
}

void WindowHistory::ScanStarts() {
    ++serial_;
    // A site chosen in the options applies from the next scan on.
    FollowSite();
    autoRefreshScan_ = controller_.IsAutoRefreshScan();
    // An auto-refresh scan reports its end before the event loop turns, and
    // sweeps on quietly.
    starting_ = true;
    quietSweep_ = false;
    QTimer::singleShot(0, this, [this] { starting_ = false; });
    ClearMarks();

    scan_ = history::ScanRecord();
    scan_.startedAt = QDateTime::currentDateTimeUtc();
    scan_.source = QStringLiteral("window");
    std::vector<history::AddressRange> ranges;
    if (controls_.IsListMode()) {
        for (int row = 0; row < rows_.RowCount(); ++row) {
            bool ok = false;
            const std::uint32_t address = QHostAddress(rows_.RowAddress(row)).toIPv4Address(&ok);
            if (ok) {
                ranges.emplace_back(address, address);
            }
        }
        scan_.targets = QStringLiteral("list of %1 addresses").arg(ranges.size());
    } else {
        try {
            ranges.emplace_back(engine::IPToInt(controls_.StartIPText()),
                                engine::IPToInt(controls_.EndIPText()));
        } catch (const std::exception&) {
            ranges.clear();
        }
        scan_.targets = controls_.StartIPText() + QLatin1Char('-') + controls_.EndIPText();
    }
    scan_.targetKey = history::TargetKey(std::move(ranges));
    if (!lastTargetKey_.isEmpty() && scan_.targetKey != lastTargetKey_) {
        emit targetsChanged();
    }
    lastTargetKey_ = scan_.targetKey;
}

bool WindowHistory::IsSweeping() const {
    return controller_.IsRunning() || quietSweep_;
}

void WindowHistory::ClearChanges() {
    ++serial_;
    ClearMarks();
}

void WindowHistory::ClearMarks() {
    RemoveGoneRows();
    marks_.Clear();
    rows_.Redecorate();
    emit summaryChanged(QString());
}

void WindowHistory::ScanEnds() {
    if (!OptionsSetting.KeepHistory || scan_.targetKey.isEmpty()) {
        return;
    }
    rows_.FlushPendingRows();
    history::ScanRecord record = scan_;
    record.endedAt = QDateTime::currentDateTimeUtc();
    record.partial = controller_.WasStopped();
    record.settings = history::CurrentSettingsJson();
    record.hosts = history::HostsOf(rows_);
    auto shown = std::make_shared<const history::ScanRecord>(record);
    auto outcome = std::make_shared<std::future<history::SaveOutcome>>(
        saver_->Save(std::move(record), OptionsSetting.HistoryScans));
    // The result comes back to this thread once the save is done.
    const QPointer<WindowHistory> self(this);
    const quint64 serial = serial_;
    saver_->Post([self, outcome, shown, serial](history::Database&) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome, shown, serial] {
                if (self && self->serial_ == serial) {
                    self->Apply(outcome->get(), *shown);
                }
            },
            Qt::QueuedConnection);
    });
}

void WindowHistory::UserLooks() {
    if (unseen_) {
        seen_ = std::move(unseen_);
        unseen_.reset();
    }
}

history::ScanChanges WindowHistory::ChangesToShow(const history::SaveOutcome& outcome,
                                                  const history::ScanRecord& scan) {
    // Rounds that ran while the user was away must not wipe out what changed
    // before them: the marks tell what changed since the scan last looked at.
    history::ScanChanges changes = outcome.changes;
    if (unseen_ && seen_ && seen_->targetKey == scan.targetKey) {
        changes = history::Compare(&*seen_, scan);
    }
    if (autoRefreshScan_ && controls_.IsUserAway()) {
        unseen_ = scan;
    } else {
        seen_ = scan;
        unseen_.reset();
    }
    return changes;
}

void WindowHistory::Apply(const history::SaveOutcome& outcome, const history::ScanRecord& scan) {
    if (!outcome.message.isEmpty()) {
        emit historyMessage(outcome.message);
    }
    const history::ScanChanges changes = ChangesToShow(outcome, scan);
    if (OptionsSetting.MarkChanges && changes.hasBaseline) {
        marks_.Take(changes);
        AddGoneRows(changes);
        rows_.Redecorate();
        emit summaryChanged(ChangeSummary(changes));
    }
    if (outcome.changes.hasBaseline) {
        emit compared(outcome.changes, autoRefreshScan_);
        if (autoRefreshScan_) {
            emit autoRefreshCompared(outcome.changes, scan);
        }
    }
    emit saveDone(outcome.saved);
}

void WindowHistory::AddGoneRows(const history::ScanChanges& changes) {
    for (const history::SavedHost& host : changes.gone) {
        const QString address = QHostAddress(host.address).toString();
        if (rows_.FindResultRow(address) >= 0) {
            continue;  // its dead row is marked instead
        }
        AddSavedHostRow(rows_, host);
        goneRows_.insert(address);
    }
    rows_.FlushPendingRows();
}

void WindowHistory::RemoveGoneRows() {
    for (const QString& address : goneRows_) {
        // The gone row shows the answer kind its host had, so its mark
        // cannot tell it apart: the address alone does, since a gone row is
        // only added where the scan had no row of that address.
        if (const int row = rows_.FindResultRow(address); row >= 0) {
            rows_.RemoveRow(row);
        }
    }
    goneRows_.clear();
}

}  // namespace vantor::app
