#include "cli/HistoryRun.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QStringList>
#include <atomic>
#include <chrono>

#include "cli/ExitStatus.h"
#include "cli/HistoryFormats.h"
#include "cli/OutputSink.h"
#include "cli/TerminalText.h"
#include "engine/IpAddress.h"
#include "history/Changes.h"
#include "history/Database.h"
#include "history/HostDevices.h"
#include "history/Location.h"
#include "history/Outbox.h"
#include "history/Saver.h"
#include "history/Snapshot.h"
#include "history/TargetKey.h"
#include "settings/Global.h"

namespace vantor::cli {
namespace {

std::atomic<bool> g_abandoned{false};

constexpr std::size_t kTargetsShown = 8;

QString Describe(const TargetSet& targets) {
    QStringList parts;
    for (const AddressInterval& interval : targets.Intervals()) {
        if (parts.size() == static_cast<qsizetype>(kTargetsShown)) {
            parts << QStringLiteral("…");
            break;
        }
        parts << (interval.first == interval.second
                      ? engine::IntToIP(interval.first)
                      : engine::IntToIP(interval.first) + QLatin1Char('-') +
                            engine::IntToIP(interval.second));
    }
    return parts.join(QStringLiteral(", "));
}

const QString kNotInHistory =
    QStringLiteral("Results written, but the scan is not in the history.");

}  // namespace

QString HistoryPathOf(const CommandLineRequest& request) {
    return request.historyPath.isEmpty() ? history::DefaultDatabasePath() : request.historyPath;
}

QString SiteOf(const CommandLineRequest& request) {
    return history::SiteOf(request.site.isEmpty() ? settings::OptionsSetting.Site : request.site);
}

QString LocalCopyOf(const CommandLineRequest& request) {
    return history::LocalCopyFor(HistoryPathOf(request));
}

bool HistorySaveAbandoned() {
    return g_abandoned.load();
}

int ListHistory(const CommandLineRequest& request, CommandLineIo& io) {
    OutputSink sink(io.out);
    if (auto problem = sink.Open(request.outputPath, false)) {
        SayError(io, *problem);
        return kExitBadInput;
    }
    history::Database db(HistoryPathOf(request));
    history::Fault fault;
    const auto scans = db.List(&fault, request.site);
    if (const QString message = history::MessageFor(db, fault); !message.isEmpty()) {
        SayError(io, message);
    }
    if (fault) {
        return kExitBadInput;
    }
    const bool toTerminal = request.outputPath.isEmpty() && io.outIsTerminal;
    std::optional<QString> failure =
        sink.Write(ScanListAs(request.format, scans, CleanerFor(request.format, toTerminal)));
    if (!failure) {
        failure = sink.Finish();
    }
    if (failure) {
        SayError(io, *failure);
        return kExitWriteFailed;
    }
    return 0;
}

int SyncHistory(const CommandLineRequest& request, CommandLineIo& io) {
    const QString localCopy = LocalCopyOf(request);
    if (localCopy.isEmpty()) {
        Say(io, QStringLiteral("The scan history \"%1\" is on this computer: no scan waits to be "
                               "sent.")
                    .arg(HistoryPathOf(request)));
        return kExitSuccess;
    }
    history::Database local(localCopy);
    history::Database shared(HistoryPathOf(request));
    const history::SendOutcome outcome = history::SendUnsent(local, shared);
    if (outcome.sent > 0) {
        Say(io, QStringLiteral("%1 scan(s) sent to \"%2\".").arg(outcome.sent).arg(shared.Path()));
    } else if (!outcome.fault) {
        Say(io, QStringLiteral("No scan waits to be sent to \"%1\".").arg(shared.Path()));
    }
    if (outcome.fault) {
        SayError(io, QStringLiteral("%1 scan(s) still wait on this computer: %2")
                         .arg(outcome.waiting)
                         .arg(history::MessageFor(shared, outcome.fault)));
        return kExitNotSaved;
    }
    return kExitSuccess;
}

ScanHistory::ScanHistory(const CommandLineRequest& request, const TargetSet& targets)
    : request_(request) {
    std::vector<history::AddressRange> ranges(targets.Intervals().begin(),
                                              targets.Intervals().end());
    record_.targetKey = history::TargetKey(std::move(ranges));
    record_.targets = Describe(targets);
    record_.source = QStringLiteral("command line");
    record_.settings = history::CurrentSettingsJson();
    // An existing history is read for the labels even when nothing is saved.
    if (!request.noSave || request.changesOnly || request.telling.Any() ||
        request.format == OutputFormat::Prometheus || QFileInfo::exists(HistoryPathOf(request))) {
        saver_ = std::make_unique<history::Saver>(HistoryPathOf(request), SiteOf(request),
                                                  LocalCopyOf(request));
    }
    if (!request.noSave && !request.changesOnly) {
        // Read while the scan runs: the save after it has that much less to do.
        saver_->PrepareBaseline(record_.targetKey);
    }
}

ScanHistory::~ScanHistory() {
    if (g_abandoned) {
        // Joining would wait for the save given up on; the program ends
        // right after the run, taking the thread with it.
        static_cast<void>(saver_.release());
    }
}

template <typename T>
std::optional<T> ScanHistory::WaitFor(std::future<T>& future, CommandLineIo& io) {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(kHistoryWaitMs);
    while (future.wait_for(milliseconds(100)) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        if (saver_->LockWaitSoFar() >= milliseconds(kLockNoticeMs) &&
            !std::exchange(toldLockWait_, true)) {
            Say(io, QStringLiteral("Waiting for another program to finish writing the scan "
                                   "history in \"%1\"…")
                        .arg(saver_->Path()));
        }
    }
    return future.get();
}

void ScanHistory::Capture(const engine::ResultRows& rows, const QDateTime& startedAt,
                          const QDateTime& endedAt, bool stopped) {
    // --no-save: a copy of every row would only cost time and memory (the
    // labels, when there is a history to read them from, come from the rows).
    if (!saver_ || (request_.noSave && !request_.changesOnly && !ReportsChanges())) {
        return;
    }
    record_.hosts = history::HostsOf(rows);
    record_.startedAt = startedAt;
    record_.endedAt = endedAt;
    record_.partial = stopped;
    if (!request_.noSave && !request_.changesOnly && !ReportsChanges()) {
        StartSaving();
    }
}

bool ScanHistory::ReportsChanges() const {
    return request_.watchPeriodMs.has_value() || request_.telling.Any() ||
           request_.format == OutputFormat::Prometheus;
}

void ScanHistory::StartSaving() {
    // Loaded from --settings, or the default.
    const int kept = settings::OptionsSetting.HistoryScans;
    // Changes are compared before the save and told from the scan after it:
    // those runs keep their own copy.
    saving_ = request_.changesOnly || ReportsChanges() ? saver_->Save(record_, kept)
                                                       : saver_->Save(std::move(record_), kept);
}

history::ScanChanges ScanHistory::Changes(CommandLineIo& io) {
    auto future = saver_->CompareOnly(record_);
    const auto outcome = WaitFor(future, io);
    if (!outcome) {
        g_abandoned = true;
        SayError(io, QStringLiteral("The scan history in \"%1\" could not be read within %2 s.")
                         .arg(saver_->Path())
                         .arg(kHistoryWaitMs / 1000));
        return history::Compare(nullptr, record_);
    }
    if (!outcome->message.isEmpty()) {
        SayError(io, outcome->message);
        toldFault_ = true;
    }
    if (!outcome->changes.hasBaseline) {
        Say(io,
            QStringLiteral("Nothing to compare with: no earlier finished scan of these "
                           "targets. Every host is listed as new, or as back when seen before."));
    }
    if (request_.unknownOnly) {
        return history::WithoutKnownDevices(outcome->changes, outcome->devices);
    }
    return outcome->changes;
}

QSet<QString> ScanHistory::ApplyDeviceMarks(engine::ResultRows& rows, CommandLineIo& io) {
    if (!saver_ || g_abandoned) {
        return {};
    }
    struct Marked {
        history::DeviceIndex devices;
        QString message;
    };
    auto promise = std::make_shared<std::promise<Marked>>();
    auto future = promise->get_future();
    // A damaged file moved aside is told by the save, when there is one.
    const bool saves = !request_.noSave;
    saver_->Post([promise, saves](history::Database& db) {
        Marked marked;
        const history::Fault fault = db.MarkedDevices(&marked.devices);
        if (fault || !saves) {
            marked.message = history::MessageFor(db, fault);
        }
        promise->set_value(std::move(marked));
    });
    const auto marked = WaitFor(future, io);
    if (!marked) {
        g_abandoned = true;
        return {};
    }
    // A scan to be saved tells the history's fault once, with what follows
    // from it, when it is saved.
    if (!marked->message.isEmpty() && request_.noSave && !std::exchange(toldFault_, true)) {
        SayError(io, marked->message);
    }
    if (marked->devices.isEmpty()) {
        return {};  // no label, no known mark: nothing to look up for a /16 of rows
    }
    const std::vector<history::SavedHost> hosts =
        record_.hosts.empty() ? history::HostsOf(rows) : record_.hosts;
    QSet<QString> known;
    const auto devices = history::HostDevicesOf(hosts, marked->devices);
    for (auto device = devices.cbegin(); device != devices.cend(); ++device) {
        if (device->label.isEmpty() && !device->known) {
            continue;
        }
        const QString address = QHostAddress(device.key()).toString();
        if (const int row = rows.FindResultRow(address); row >= 0) {
            rows.SetCell(row, engine::kColumnLabel, device->label);
        }
        if (device->known) {
            known.insert(address);
        }
    }
    return known;
}

history::DeviceIndex ScanHistory::Inventory(CommandLineIo& io) {
    auto promise = std::make_shared<std::promise<history::DeviceIndex>>();
    auto future = promise->get_future();
    saver_->Post([promise](history::Database& db) {
        history::DeviceIndex devices;
        static_cast<void>(db.Devices(&devices));  // without it, hosts are told without labels
        promise->set_value(std::move(devices));
    });
    auto devices = WaitFor(future, io);
    if (!devices) {
        g_abandoned = true;
    }
    return devices.value_or(history::DeviceIndex{});
}

bool ScanHistory::Save(CommandLineIo& io, bool resultsWritten) {
    if (request_.noSave) {
        return true;
    }
    // Why the scan is not saved, unless --changes told it already.
    QString why;
    if (!g_abandoned) {
        if (!saving_.valid()) {
            StartSaving();
        }
        const auto outcome = WaitFor(saving_, io);
        if (outcome && outcome->saved) {
            if (!outcome->message.isEmpty()) {
                SayError(io, outcome->message);  // a damaged file moved aside
            }
            return true;
        }
        if (!outcome) {
            g_abandoned = true;
            why = QStringLiteral("The scan history in \"%1\" was not saved within %2 s.")
                      .arg(saver_->Path())
                      .arg(kHistoryWaitMs / 1000);
        } else if (!toldFault_) {
            why = outcome->message;
        }
    }
    QStringList text{why};
    if (resultsWritten) {
        text << kNotInHistory;
    }
    text.removeAll(QString());
    if (!text.isEmpty()) {
        SayError(io, text.join(QLatin1Char(' ')));
    }
    return false;
}

}  // namespace vantor::cli
