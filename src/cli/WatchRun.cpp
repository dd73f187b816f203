#include "cli/WatchRun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include "app/ChangeAlerts.h"
#include "app/ChangesJson.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryFormats.h"
#include "cli/OutputSink.h"
#include "cli/SignalStop.h"
#include "cli/TerminalText.h"

namespace vantor::cli {
namespace {

class Watch {
public:
    Watch(const CommandLineRequest& request, CommandLineIo& io, const TargetSet& targets,
          ChangeTelling* telling)
        : request_(request), io_(io), targets_(targets), telling_(telling) {}

    int Run(SignalStop* stopSignals);

private:
    int RunRound(int round);
    void Pause(qint64 ms);
    void OnSignal(int signal);

    const CommandLineRequest& request_;
    CommandLineIo& io_;
    const TargetSet& targets_;
    ChangeTelling* telling_;
    std::function<void(int)> stopRound_;
    QEventLoop* pause_ = nullptr;
    int signal_ = 0;
};

void Watch::OnSignal(int signal) {
    signal_ = signal;
    if (stopRound_) {
        stopRound_(128 + signal);
    }
    if (pause_ != nullptr) {
        pause_->quit();
    }
}

int Watch::RunRound(int round) {
    OutputSink sink(io_.out);
    const bool metrics = request_.format == OutputFormat::Prometheus;
    if (auto problem = metrics ? sink.Open(request_.outputPath, false)
                               : sink.OpenToAppend(request_.outputPath)) {
        SayError(io_, *problem);
        return kExitWriteFailed;
    }
    RoundHooks hooks;
    hooks.stoppable = [this](std::function<void(int)> stop) { stopRound_ = std::move(stop); };
    hooks.write = [&sink, round](const RoundReport& report) {
        return sink.Write(RoundJson(report, round) + '\n');
    };
    if (telling_ != nullptr) {
        hooks.tell = [this, round](const RoundReport& report) { telling_->Tell(report, round); };
    }
    return RunScanRound(request_, io_, targets_, sink, hooks);
}

void Watch::Pause(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
    pause_ = &loop;
    loop.exec();
    pause_ = nullptr;
}

int Watch::Run(SignalStop* stopSignals) {
    if (stopSignals != nullptr) {
        stopSignals->OnSignal([this](int signal) { OnSignal(signal); });
    }
    const qint64 periodMs = *request_.watchPeriodMs;
    for (int round = 1; signal_ == 0; ++round) {
        QElapsedTimer clock;
        clock.start();
        const int exitCode = RunRound(round);
        if (exitCode == kExitWriteFailed || exitCode == kExitIcmpRefused) {
            return exitCode;  // nothing more could be written, or scanned
        }
        if (signal_ != 0) {
            break;
        }
        const qint64 left = periodMs - clock.elapsed();
        if (left <= 0) {
            Say(io_, QStringLiteral("Round %1 took %2 s, longer than the period of %3 s: the "
                                    "next round starts now.")
                         .arg(round)
                         .arg(static_cast<double>(clock.elapsed()) / 1000.0, 0, 'f', 1)
                         .arg(static_cast<double>(periodMs) / 1000.0));
            continue;
        }
        Pause(left);
    }
    if (telling_ != nullptr) {
        telling_->WaitForDeliveries();
    }
    return 128 + signal_;
}

}  // namespace

std::unique_ptr<ChangeTelling> ChangeTelling::Make(const CommandLineRequest& request,
                                                   CommandLineIo& io) {
    QString error;
    auto teller = app::ChangeTeller::Make(
        request.telling, qEnvironmentVariable("VANTOR_MQTT_PASSWORD"),
        [&io](const QString& message) { SayError(io, message); }, &error);
    if (!teller) {
        SayError(io, error);
        return nullptr;
    }
    return std::unique_ptr<ChangeTelling>(new ChangeTelling(std::move(teller)));
}

void ChangeTelling::Tell(const RoundReport& report, int round) {
    const app::ChangeReport told{RoundJson(report, round), app::CountsOf(report.changes)};
    teller_->Tell(told, app::PresenceOf(report.scan->hosts, report.changes, report.devices));
}

QByteArray RoundJson(const RoundReport& report, int round) {
    const app::RoundFacts facts{round,          report.facts.startedAt,
                                report.endedAt, report.facts.durationMs,
                                report.stopped, static_cast<qint64>(report.scanned),
                                report.alive,   report.facts.portScanRan};
    return app::RoundJson(report.changes, facts, [&report](const history::SavedHost& host) {
        return app::LabelOf(host, report.devices);
    });
}

int RunWatch(const CommandLineRequest& request, CommandLineIo& io, const TargetSet& targets,
             SignalStop* stopSignals) {
    std::unique_ptr<ChangeTelling> telling;
    if (request.telling.Any()) {
        telling = ChangeTelling::Make(request, io);
        if (!telling) {
            return kExitBadInput;
        }
    }
    Watch watch(request, io, targets, telling.get());
    return watch.Run(stopSignals);
}

}  // namespace vantor::cli
