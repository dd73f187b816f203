#include "cli/ScanRun.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <memory>

#include "app/ChangeAlerts.h"
#include "app/Export.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "cli/AliveStream.h"
#include "cli/ExitStatus.h"
#include "cli/Formats.h"
#include "cli/HistoryFormats.h"
#include "cli/HistoryRun.h"
#include "cli/OutputRows.h"
#include "cli/OutputSink.h"
#include "cli/PrometheusFormat.h"
#include "cli/ScanInput.h"
#include "cli/SignalStop.h"
#include "cli/TerminalDisplay.h"
#include "cli/TerminalText.h"
#include "cli/WatchRun.h"
#include "engine/IpAddress.h"
#include "hostinfo/HostInfoMessages.h"
#include "icmp/Icmp.h"
#include "icmp/SocketIcmp.h"
#include "platform/Adapters.h"
#include "settings/Global.h"

namespace vantor::cli {

using settings::OptionsSetting;

namespace {

bool IsIcmpStartFailure(const QString& text) {
    for (const char* known : {icmp::kSocketsStartFailedText, icmp::kLibraryLoadFailedText,
                              icmp::kEntriesMissingText, icmp::kNoPingHandleText}) {
        if (text == QLatin1String(known)) {
            return true;
        }
    }
    return false;
}

void ReportIcmpFailure(CommandLineIo& io, const QString& text) {
    SayError(io, text);
    if (text == QLatin1String(icmp::kNoPingHandleText)) {
        Say(io, icmp::IcmpPermissionAdvice());
    }
}

// The echo requester's start-up, tried once before the scan so that a system
// refusing ICMP is told at once, with the advice, instead of by every worker.
std::optional<QString> IcmpStartFailure() {
    try {
        icmp::TICMP probe;
    } catch (const icmp::TICMPException& error) {
        return error.Message();
    }
    return std::nullopt;
}

// The host-information pass tells of socket failures through message boxes
// in the window; here they become lines on the error stream, and a question
// whether to abort is answered "go on": nobody is there to answer it.
class MessagesToErrorStream {
public:
    explicit MessagesToErrorStream(CommandLineIo& io) {
        hostinfo::SetDefaultMessageSink([&io](const hostinfo::MessageRequest& request) {
            SayError(io, request.caption.trimmed() + QStringLiteral(": ") + request.text.trimmed());
            return hostinfo::MessageAnswer::Cancel;
        });
    }
    ~MessagesToErrorStream() { hostinfo::SetDefaultMessageSink({}); }
    MessagesToErrorStream(const MessagesToErrorStream&) = delete;
    MessagesToErrorStream& operator=(const MessagesToErrorStream&) = delete;
};

bool IsPassedOver(std::uint32_t address) {
    const std::uint32_t last = address & 0xFFu;
    return last == 0 || last == 255;
}

// One interval is the controller's range; several become the rows of a
// list-mode scan (without the addresses the sweep passes over anyway).
TerminalControls::Range PrepareRows(const TargetSet& targets, app::ResultModel& model) {
    if (targets.Intervals().size() == 1) {
        return {engine::IntToIP(targets.First()), engine::IntToIP(targets.Last()), false};
    }
    for (const AddressInterval& interval : targets.Intervals()) {
        for (std::uint64_t address = interval.first; address <= interval.second; ++address) {
            if (!IsPassedOver(static_cast<std::uint32_t>(address))) {
                model.AddResultRow(engine::IntToIP(static_cast<std::uint32_t>(address)),
                                   engine::kMarkNoReply);
            }
        }
    }
    return {engine::IntToIP(targets.First()), engine::IntToIP(targets.Last()), true};
}

// A scan under way and what it has come to.
class Session {
public:
    Session(const CommandLineRequest& request, CommandLineIo& io, const TargetSet& targets,
            OutputSink& sink, const RoundHooks& hooks)
        : request_(request),
          hooks_(hooks),
          io_(io),
          messages_(io),
          sink_(sink),
          scanned_(targets.Size()),
          history_(request, targets) {
        range_ = PrepareRows(targets, model_);
        facts_.firstIp = range_.start;
        facts_.lastIp = range_.end;
    }

    int Run(SignalStop* stopSignals);

private:
    void StopFor(int exitCode) {
        if (exitCode_ == kExitSuccess) {
            exitCode_ = exitCode;
        }
        QMetaObject::invokeMethod(
            controller_.get(), [this] { controller_->bStopScanClick(); }, Qt::QueuedConnection);
    }
    void OnError(const QString& text);
    void StartStream();
    int WriteResults();
    std::optional<QString> WriteFormatted(const OutputRows& rows);
    const RoundReport& Report();

    const CommandLineRequest& request_;
    const RoundHooks& hooks_;
    std::optional<RoundReport> report_;  // made on first use, after the scan
    CommandLineIo& io_;
    const MessagesToErrorStream messages_;
    OutputSink& sink_;
    const std::uint64_t scanned_;
    app::ResultModel model_;
    TerminalControls::Range range_;
    ScanFacts facts_;
    std::unique_ptr<TerminalControls> controls_;
    std::unique_ptr<app::ScanController> controller_;
    std::unique_ptr<AliveStream> stream_;
    int exitCode_ = kExitSuccess;  // set by what stops the scan early
    ScanHistory history_;
};

void Session::OnError(const QString& text) {
    if (!IsIcmpStartFailure(text)) {
        SayError(io_, text);  // e.g. fewer workers than asked: the scan goes on
        return;
    }
    ReportIcmpFailure(io_, text);
    StopFor(kExitIcmpRefused);
}

void Session::StartStream() {
    stream_ = std::make_unique<AliveStream>(model_, [this](const QByteArray& line) {
        if (exitCode_ == kExitWriteFailed) {
            return;
        }
        if (auto failure = sink_.Write(line)) {
            controls_->Erase();
            SayError(io_, *failure);
            StopFor(kExitWriteFailed);
        }
    });
}

int Session::Run(SignalStop* stopSignals) {
    const QString localIP = OptionsSetting.OnlyScanIP ? QString() : platform::LocalIPv4();
    const bool drawBar = io_.errIsTerminal && !request_.quiet;
    controls_ = std::make_unique<TerminalControls>(
        range_, localIP,
        ProgressBarOutput{drawBar ? io_.err : nullptr, io_.terminalColumns,
                          io_.terminalTakesEscapes},
        [this](const QString& text) { OnError(text); });
    controller_ = std::make_unique<app::ScanController>(model_, *controls_);
    controls_->SetStatusObserver([this] {
        facts_.portScanRan = facts_.portScanRan ||
                             controller_->CurrentPhase() == app::ScanController::Phase::PortScan;
    });
    if (request_.format == OutputFormat::List) {
        StartStream();
    }
    if (stopSignals != nullptr) {
        stopSignals->OnSignal([this](int signal) { StopFor(128 + signal); });
    }
    if (hooks_.stoppable) {
        hooks_.stoppable([this](int exitCode) { StopFor(exitCode); });
    }

    QEventLoop loop;
    QObject::connect(controller_.get(), &app::ScanController::finished, &loop, &QEventLoop::quit);
    facts_.startedAt = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    controller_->bStartScanClick();
    if (controller_->IsRunning()) {
        loop.exec();
    }
    facts_.durationMs = clock.elapsed();
    model_.FlushPendingRows();
    if (stopSignals != nullptr) {
        stopSignals->OnSignal({});
    }
    if (hooks_.stoppable) {
        hooks_.stoppable({});
    }
    if (exitCode_ == kExitIcmpRefused) {
        return exitCode_;
    }
    // The labels are read before the save is queued: behind it, they would
    // hold the results back until the save ends, or for as long as another
    // program's write keeps the save waiting.
    if (!request_.changesOnly &&
        (request_.format == OutputFormat::Csv || request_.format == OutputFormat::Json)) {
        facts_.knownAddresses = history_.ApplyDeviceMarks(model_, io_);
    }
    // Stopped by a signal or a failed write: saved as a partial scan.
    history_.Capture(model_, facts_.startedAt, QDateTime::currentDateTimeUtc(),
                     exitCode_ != kExitSuccess);
    const int exitCode = WriteResults();
    if (hooks_.tell) {
        Report();  // against the last scan before this one is saved
    }
    const bool kept = history_.Save(io_, exitCode != kExitWriteFailed);
    if (hooks_.tell) {
        hooks_.tell(Report());
    }
    const bool lesser = exitCode == kExitSuccess || exitCode == kExitNoneAnswered;
    return !kept && lesser ? kExitNotSaved : exitCode;
}

// The text form goes out a line at a time: a list of very long entries must
// not be held whole in memory.
std::optional<QString> Session::WriteFormatted(const OutputRows& rows) {
    if (request_.changesOnly) {
        if (hooks_.write) {
            return hooks_.write(Report());
        }
        const bool toTerminal = request_.outputPath.isEmpty() && io_.outIsTerminal;
        return sink_.Write(ChangesAs(request_.format, Report().changes, facts_.portScanRan,
                                     CleanerFor(request_.format, toTerminal)));
    }
    switch (request_.format) {
        case OutputFormat::List:
            stream_->CatchUp();
            return std::nullopt;
        case OutputFormat::Prometheus:
            return sink_.Write(RoundAsPrometheus(Report()));
        case OutputFormat::Csv: {
            // In pieces: a /16's text and its UTF-8 would otherwise sit in
            // memory beside the rows and the history's copy of them.
            std::optional<QString> failure;
            app::ProduceCsvText(rows, [&](const QString& piece) {
                failure = sink_.Write(piece.toUtf8());
                return !failure;
            });
            return failure;
        }
        case OutputFormat::Json:
            return sink_.Write(ResultsAsJson(rows, facts_));
        case OutputFormat::Text:
            break;
    }
    std::optional<QString> failure;
    app::ProduceExportLines(rows, facts_.firstIp, facts_.lastIp, [&](const QString& line) {
        failure = sink_.Write(line.toUtf8());
        return !failure;
    });
    return failure;
}

const RoundReport& Session::Report() {
    if (report_) {
        return *report_;
    }
    report_.emplace();
    report_->changes = app::OnlyKinds(history_.Changes(io_), request_.telling.kinds);
    if (hooks_.write || hooks_.tell || request_.format == OutputFormat::Prometheus) {
        report_->devices = history_.Inventory(io_);
    }
    report_->scan = &history_.Record();
    report_->facts = facts_;
    report_->endedAt = history_.Record().endedAt;
    report_->scanned = scanned_;
    report_->alive = static_cast<int>(
        std::count_if(history_.Record().hosts.begin(), history_.Record().hosts.end(),
                      [](const history::SavedHost& host) { return host.answered; }));
    report_->stopped = history_.Record().partial;
    return *report_;
}

int Session::WriteResults() {
    const OutputRows rows(model_, OptionsSetting.ShowDeadHost,
                          request_.outputPath.isEmpty() && io_.outIsTerminal
                              ? CellCleaning::ForTerminal
                              : CellCleaning::DropNul);
    std::optional<QString> failure;
    if (exitCode_ != kExitWriteFailed) {
        failure = WriteFormatted(rows);
        if (!failure) {
            failure = sink_.Finish();
        }
    } else if (request_.format == OutputFormat::List) {
        stream_->CatchUp();
    }
    if (failure) {
        SayError(io_, *failure);
        return kExitWriteFailed;
    }
    if (exitCode_ != kExitSuccess) {
        return exitCode_;
    }
    if (io_.errIsTerminal && !request_.quiet) {
        Say(io_, QStringLiteral("%1 addresses scanned, %2 listed, %3 replied.")
                     .arg(scanned_)
                     .arg(rows.RowCount())
                     .arg(rows.RepliedCount()));
    }
    return rows.RepliedCount() > 0 ? kExitSuccess : kExitNoneAnswered;
}

}  // namespace

int RunScan(const CommandLineRequest& request, CommandLineIo& io, SignalStop* stopSignals) {
    if (!LoadSettings(request, io)) {
        return kExitBadInput;
    }
    const auto targets = CollectTargets(request, io);
    if (!targets) {
        return kExitBadInput;
    }
    OutputSink sink(io.out);
    const bool addsLines = request.watchPeriodMs && request.format != OutputFormat::Prometheus;
    const auto problem = addsLines
                             ? sink.OpenToAppend(request.outputPath)
                             : sink.Open(request.outputPath, request.format == OutputFormat::List);
    if (problem) {
        SayError(io, *problem);
        return kExitBadInput;
    }
    if (auto failure = IcmpStartFailure()) {
        ReportIcmpFailure(io, *failure);
        return kExitIcmpRefused;
    }
    if (request.watchPeriodMs) {
        return RunWatch(request, io, *targets, stopSignals);
    }
    RoundHooks hooks;
    std::unique_ptr<ChangeTelling> telling;
    if (request.telling.Any()) {
        telling = ChangeTelling::Make(request, io);
        if (!telling) {
            return kExitBadInput;
        }
        hooks.tell = [&telling](const RoundReport& report) { telling->Tell(report); };
    }
    Session session(request, io, *targets, sink, hooks);
    const int exitCode = session.Run(stopSignals);
    if (telling) {
        telling->WaitForDeliveries();
    }
    return exitCode;
}

int RunScanRound(const CommandLineRequest& request, CommandLineIo& io, const TargetSet& targets,
                 OutputSink& sink, const RoundHooks& hooks) {
    Session session(request, io, targets, sink, hooks);
    return session.Run(nullptr);
}

}  // namespace vantor::cli
