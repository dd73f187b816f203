#include "app/WindowHistory.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "engine/IpAddress.h"
#include "history/Snapshot.h"
#include "history/TargetKey.h"
#include "settings/Global.h"

namespace vantor::app {

using settings::OptionsSetting;

WindowHistory::WindowHistory(ResultModel& rows, ScanController& controller, ScanControls& controls,
                             const QString& databasePath, QObject* parent)
    : QObject(parent),
      rows_(rows),
      controller_(controller),
      controls_(controls),
      saver_(std::make_unique<history::Saver>(databasePath)) {
    rows_.SetDecoration(&marks_);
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

WindowHistory::~WindowHistory() {
    rows_.SetDecoration(nullptr);
    // The saver finishes the save under way; its result finds nobody.
}

// Runs before the controller prepares the rows: a list-mode scan keeps its
// rows, so the gone rows of the last scan go now.
void WindowHistory::ScanStarts() {
    ++serial_;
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
    auto outcome = std::make_shared<std::future<history::SaveOutcome>>(
        saver_->Save(std::move(record), OptionsSetting.HistoryScans));
    // The result comes back to this thread once the save is done.
    const QPointer<WindowHistory> self(this);
    const quint64 serial = serial_;
    saver_->Post([self, outcome, serial](history::Database&) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome, serial] {
                if (self && self->serial_ == serial) {
                    self->Apply(outcome->get());
                }
            },
            Qt::QueuedConnection);
    });
}

void WindowHistory::Apply(const history::SaveOutcome& outcome) {
    if (!outcome.message.isEmpty()) {
        emit historyMessage(outcome.message);
    }
    if (OptionsSetting.MarkChanges && outcome.changes.hasBaseline) {
        marks_.Take(outcome.changes);
        AddGoneRows(outcome.changes);
        rows_.Redecorate();
        emit summaryChanged(ChangeSummary(outcome.changes));
    }
    if (outcome.changes.hasBaseline) {
        emit compared(outcome.changes, autoRefreshScan_);
    }
    emit saveDone(outcome.saved);
}

void WindowHistory::AddGoneRows(const history::ScanChanges& changes) {
    for (const history::SavedHost& host : changes.gone) {
        const QString address = QHostAddress(host.address).toString();
        if (rows_.FindResultRow(address) >= 0) {
            continue;  // its dead row is marked instead
        }
        const int row = rows_.AddResultRow(address, engine::kMarkNoReply);
        const QString cells[] = {host.workgroup, host.hostName, host.user, host.mac, host.ports};
        for (int column = engine::kColumnWorkGroup; column <= engine::kColumnPort; ++column) {
            rows_.SetCell(row, column, cells[column - engine::kColumnWorkGroup]);
        }
        goneRows_.insert(address);
    }
    rows_.FlushPendingRows();
}

void WindowHistory::RemoveGoneRows() {
    for (const QString& address : goneRows_) {
        const int row = rows_.FindResultRow(address);
        if (row >= 0 && rows_.RowMark(row) == engine::kMarkNoReply) {
            rows_.RemoveRow(row);
        }
    }
    goneRows_.clear();
}

}  // namespace vantor::app
