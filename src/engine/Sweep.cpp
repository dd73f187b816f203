#include "Sweep.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include "engine/EchoFlight.h"
#include "engine/IpAddress.h"
#include "icmp/IcmpStatus.h"
#include "icmp/Ping.h"
#include "platform/MainThread.h"
#include "settings/Global.h"

namespace vantor::engine {

using settings::OptionsSetting;

namespace {

// The progress the address of this index adds: the bar's share of the
// addresses up to it, less that of those before it. Over more than 10,000
// addresses each adds 0 or 1, and the steps still add up to the whole bar.
int ProgressStep(std::uint32_t index, std::uint64_t size) {
    const auto reached = [size](std::uint64_t count) { return count * 10000 / size; };
    return static_cast<int>(reached(std::uint64_t{index} + 1) - reached(index));
}

}  // namespace

struct Sweep::Worker {
    std::unique_ptr<icmp::TPing> ping;
    std::thread thread;
};

namespace {

QString WorkerStartFailure(const std::exception& error, int started, int wanted) {
    const QString reason = QString::fromLocal8Bit(error.what());
    if (reason != QLatin1String(icmp::kTooManyOpenFilesText)) {
        return reason;
    }
    return QStringLiteral(
               "Too many open files: only %1 of %2 scan threads could start, and the "
               "scan goes on with them. Lower \"Scan Thread\" in the options, or "
               "raise the open-file limit (ulimit -n).")
        .arg(QString::number(started), QString::number(wanted));
}

}  // namespace

Sweep::Sweep(SweepHost host, std::uint32_t lower, std::uint32_t upper, bool listMode)
    : host_(std::move(host)),
      lower_(lower),
      upper_(upper),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      listMode_(listMode) {}

void Sweep::Stop() {
    scanning_.store(false);
    if (wake_.IsValid()) {
        const std::uint64_t one = 1;
        // A full counter is readable already; nothing else can fail here.
        [[maybe_unused]] const ssize_t written = write(wake_.Fd(), &one, sizeof one);
    }
}

Sweep::~Sweep() {
    Stop();
    WaitForWorkers(std::chrono::hours(1));
    JoinEndedThreads();
}

QString Sweep::StartScanThreads(int count) {
    const std::uint64_t addresses = listMode_.load()
                                        ? static_cast<std::uint64_t>(host_.rows->RowCount())
                                        : std::uint64_t{upper_} - lower_ + 1;
    count = static_cast<int>(std::min<std::uint64_t>(std::max(count, 0), addresses));
    inFlight_ = std::clamp(OptionsSetting.SweepInFlight.Load(), 1, settings::kMaxSweepInFlight);
    if (inFlight_ > 1) {
        onLink_ = platform::OnLinkSubnets();
    }
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        try {
            worker->ping = std::make_unique<icmp::TPing>();
        } catch (const std::exception& error) {
            if (runningWorkers_ == 0) {
                // Not one worker exists: the sweep still ends, once.
                EndSweep();
            }
            return WorkerStartFailure(error, i, count);
        }
        worker->ping->SetTimeout(OptionsSetting.IPTimeout);
        worker->ping->SetWakeFd(wake_.Fd());
        Worker& started = *worker;
        // Counted before the thread starts: completion steps run on this thread
        // after this loop, so the count cannot reach 0 before the last worker exists.
        ++runningWorkers_;
        threadsAlive_.fetch_add(1);
        try {
            started.thread = std::thread([this, &started] { WorkerBody(started); });
        } catch (const std::system_error& error) {
            --runningWorkers_;
            threadsAlive_.fetch_sub(1);
            if (runningWorkers_ == 0 && !ended_) {
                // Not one worker could start: the sweep still ends, once.
                EndSweep();
            }
            return QStringLiteral("Cannot start more than %1 scan threads: %2")
                .arg(i)
                .arg(QString::fromLocal8Bit(error.what()));
        }
        workers_.push_back(std::move(worker));
    }
    if (count <= 0) {
        EndSweep();
    }
    return {};
}

void Sweep::WorkerBody(Worker& worker) {
    try {
        icmp::EchoPipe* pipe = inFlight_ > 1 ? worker.ping->Icmp().Pipe() : nullptr;
        if (pipe != nullptr) {
            pipe->ReserveRoom(inFlight_);
            SweepInFlight(worker, *pipe);
        } else {
            while (scanning_.load() && SweepNextAddress(worker)) {
            }
        }
    } catch (...) {
        // An error ends this worker's body; its completion step still runs.
    }
    // Waited for: every step this worker posted runs before it, so the
    // end-of-sweep step sees every row and mark of the sweep.
    platform::RunOnMainThread([this, &worker] { CompleteWorker(worker); });
    threadsAlive_.fetch_sub(1);
}

// Rows, marks and progress are posted, not waited for: the worker reads
// nothing back, and the main thread runs each worker's steps in the order they
// were posted, so a dead row always exists before its mark. A worker thus pays
// no round trip per address; only list mode reads its address from the rows.
bool Sweep::SweepNextAddress(Worker& worker) {
    Claimed claimed;
    if (!ClaimAddress(claimed.address, claimed.progressStep, claimed.listMode)) {
        return false;
    }
    icmp::TPing& ping = *worker.ping;
    // The ping keeps a text of its own: the posted steps hand `address` to the
    // main thread, and its reference count must not be dropped later inside
    // Qt's library code, where ThreadSanitizer cannot see the count's ordering.
    ping.SetAddress(QString(claimed.address.constData(), claimed.address.size()));
    if (!Announce(claimed)) {
        return true;
    }
    // An ICMP error answer (host unreachable, time exceeded) comes back as a
    // reply record too, but it says the address did not answer: only an echo
    // reply marks the row.
    if (ping.SendEcho() == 1 &&
        ping.Icmp().LastReply().status == static_cast<std::uint32_t>(icmp::kIpSuccess)) {
        PostReplied(claimed.address, claimed.listMode);
    }
    return true;
}

void Sweep::SweepInFlight(Worker& worker, icmp::EchoPipe& pipe) {
    icmp::TICMP& icmp = worker.ping->Icmp();
    EchoFlight flight(pipe, SharedNeighbourBudget(),
                      std::chrono::milliseconds(std::max(icmp.Timeout(), 0)), inFlight_);
    std::deque<Claimed> batch;
    bool exhausted = false;
    while (scanning_.load()) {
        while (!exhausted && flight.HasRoom() && scanning_.load()) {
            Claimed claimed;
            if (!ClaimForFlight(batch, claimed)) {
                exhausted = true;
                break;
            }
            // Resolved by the requester, as a single echo would be; a text
            // of the worker's own, as in SweepNextAddress.
            icmp.SetAddress(QString(claimed.address.constData(), claimed.address.size()));
            if (!Announce(claimed)) {
                continue;
            }
            icmp.ResolveAddress();
            if (!icmp.IsResolved()) {
                continue;  // no usable address: no echo, no mark
            }
            flight.Queue(FlightEcho{std::move(claimed.address), claimed.listMode, icmp.TargetAddr(),
                                    IsOnLink(onLink_, icmp.TargetAddr())});
        }
        flight.SendQueued([&icmp](std::uint32_t target) { return icmp.RequestTo(target); });
        if (flight.IsIdle()) {
            if (exhausted) {
                return;
            }
            continue;
        }
        if (!flight.Wait(wake_.Fd())) {
            return;  // stopped: the echoes still out are given up
        }
        flight.Collect(
            [this](const FlightEcho& echo) { PostReplied(echo.address, echo.listMode); });
    }
}

bool Sweep::Announce(const Claimed& claimed) {
    const QString& address = claimed.address;
    const int progressStep = claimed.progressStep;
    // Network and broadcast-looking addresses get no echo and no row, but
    // still count towards the progress.
    const bool passOver =
        address.endsWith(QStringLiteral(".0")) || address.endsWith(QStringLiteral("255"));
    const bool addDeadRow = !passOver && !claimed.listMode && OptionsSetting.ShowDeadHost;
    if (progressStep > 0 || addDeadRow) {
        platform::PostToMainThread([this, address, progressStep, addDeadRow] {
            if (retired_) {
                return;
            }
            if (progressStep > 0) {
                host_.advanceProgress(progressStep);
            }
            if (addDeadRow) {
                host_.rows->AddResultRow(address, engine::kMarkNoReply);
            }
        });
    }
    return !passOver;
}

void Sweep::PostReplied(const QString& address, bool listMode) {
    platform::PostToMainThread([this, address, listMode] {
        if (!retired_) {
            MarkReplied(address, listMode);
        }
    });
}

bool Sweep::ClaimForFlight(std::deque<Claimed>& batch, Claimed& claimed) {
    if (batch.empty()) {
        if (listMode_.load()) {
            // One hand-off for as many rows as the worker may have in flight.
            if (!ClaimListBatch(static_cast<std::uint32_t>(std::min(inFlight_, 64)), batch)) {
                return false;
            }
        } else if (!ClaimAddress(claimed.address, claimed.progressStep, claimed.listMode)) {
            return false;
        } else {
            return true;
        }
    }
    claimed = std::move(batch.front());
    batch.pop_front();
    return true;
}

bool Sweep::ClaimListBatch(std::uint32_t count, std::deque<Claimed>& batch) {
    const std::uint32_t first = nextIndex_.fetch_add(count);
    platform::RunOnMainThread([&] {
        const auto rowCount = static_cast<std::uint32_t>(host_.rows->RowCount());
        if (retired_) {
            return;
        }
        int step = 0;
        for (std::uint32_t index = first; index < rowCount && index - first < count; ++index) {
            step += ProgressStep(index, rowCount);
            batch.push_back(Claimed{host_.rows->RowAddress(static_cast<int>(index)), 0, true});
        }
        if (step > 0) {
            host_.advanceProgress(step);
        }
    });
    return !batch.empty();
}

bool Sweep::ClaimAddress(QString& address, int& progressStep, bool& listMode) {
    listMode = listMode_.load();
    const std::uint32_t index = nextIndex_.fetch_add(1);
    if (!listMode) {
        const std::uint64_t last = static_cast<std::uint64_t>(lower_) + index;
        if (last > upper_ || index == UINT32_MAX) {
            return false;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(upper_) - lower_ + 1;
        progressStep = ProgressStep(index, size);
        address = IntToIP(static_cast<std::uint32_t>(last));
        return true;
    }
    // The address itself is read from the rows: the one round trip list mode needs.
    bool inList = false;
    platform::RunOnMainThread([&] {
        const int rowCount = host_.rows->RowCount();
        if (retired_ || index >= static_cast<std::uint32_t>(rowCount)) {
            return;
        }
        inList = true;
        if (const int step = ProgressStep(index, static_cast<std::uint64_t>(rowCount)); step > 0) {
            host_.advanceProgress(step);
        }
        address = host_.rows->RowAddress(static_cast<int>(index));
    });
    return inList;
}

void Sweep::MarkReplied(const QString& address, bool listMode) {
    if (!OptionsSetting.ShowDeadHost && !listMode) {
        host_.rows->AddResultRow(address, engine::kMarkReplied);
    }
    const int row = host_.rows->FindResultRow(address);
    if (row >= 0) {
        host_.rows->SetRowMark(row, engine::kMarkReplied);
    }
}

void Sweep::CompleteWorker(Worker& worker) {
    worker.ping.reset();
    --runningWorkers_;
    if (runningWorkers_ == 0) {
        EndSweep();
    }
}

void Sweep::EndSweep() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (host_.sweepEnded) {
        host_.sweepEnded();
    }
}

bool Sweep::WaitForWorkers(std::chrono::milliseconds timeout) {
    return platform::WaitWhileDraining([this] { return threadsAlive_.load() == 0; }, timeout);
}

void Sweep::JoinEndedThreads() {
    for (auto& worker : workers_) {
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

}  // namespace vantor::engine
