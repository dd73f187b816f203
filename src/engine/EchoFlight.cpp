#include "EchoFlight.h"

#include <algorithm>

#include "icmp/IcmpStatus.h"

namespace vantor::engine {
namespace {

// How soon a send the kernel or the budget refused is tried again.
constexpr std::chrono::milliseconds kRefusedSendPause{5};

}  // namespace

bool NeighbourBudget::TryTake() {
    int used = used_.load();
    while (used < limit_.load()) {
        if (used_.compare_exchange_weak(used, used + 1)) {
            int peak = peak_.load();
            while (peak < used + 1 && !peak_.compare_exchange_weak(peak, used + 1)) {
            }
            return true;
        }
    }
    return false;
}

void NeighbourBudget::Give() {
    used_.fetch_sub(1);
}

NeighbourBudget& SharedNeighbourBudget() {
    static NeighbourBudget budget(kSharedNeighbourBudget);
    return budget;
}

bool IsOnLink(const std::vector<platform::Subnet>& subnets, std::uint32_t target) {
    return std::any_of(subnets.begin(), subnets.end(),
                       [target](const platform::Subnet& subnet) { return subnet.Holds(target); });
}

EchoFlight::EchoFlight(icmp::EchoPipe& pipe, NeighbourBudget& budget,
                       std::chrono::milliseconds timeout, int capacity)
    : pipe_(pipe),
      budget_(budget),
      timeout_(std::max(timeout, std::chrono::milliseconds::zero())),
      capacity_(static_cast<std::size_t>(std::max(capacity, 1))) {}

EchoFlight::~EchoFlight() {
    for (const auto& [sequence, pending] : awaited_) {
        if (pending.echo.onLink) {
            budget_.Give();
        }
    }
}

bool EchoFlight::HasRoom() const {
    return queued_.size() + awaited_.size() < capacity_;
}

bool EchoFlight::IsIdle() const {
    return queued_.empty() && awaited_.empty();
}

void EchoFlight::Queue(FlightEcho echo) {
    queued_.push_back(std::move(echo));
}

void EchoFlight::SendQueued(const RequestTo& requestTo) {
    while (!queued_.empty()) {
        FlightEcho& echo = queued_.front();
        if (echo.onLink && !budget_.TryTake()) {
            return;
        }
        std::uint16_t sequence = 0;
        const auto sent = pipe_.Post(requestTo(echo.target), &sequence);
        if (sent == icmp::EchoPipe::Sent::Ok) {
            const auto deadline = Clock::now() + timeout_;
            deadlines_.emplace_back(sequence, deadline);
            awaited_[sequence] = Pending{std::move(echo), deadline};
        } else if (echo.onLink) {
            budget_.Give();
        }
        if (sent == icmp::EchoPipe::Sent::Refused) {
            return;  // the same echo again after a pause
        }
        // A send that failed outright: the address gave no answer.
        queued_.pop_front();
    }
}

bool EchoFlight::Wait(int wakeFd) {
    const auto now = Clock::now();
    auto until = deadlines_.empty() ? now + kRefusedSendPause : deadlines_.front().second;
    if (!queued_.empty()) {
        until = std::min(until, now + kRefusedSendPause);
    }
    return pipe_.Wait(until, wakeFd);
}

void EchoFlight::Collect(const std::function<void(const FlightEcho&)>& replied) {
    pipe_.TakeAnswers(
        [this](std::uint16_t sequence) -> std::optional<std::uint32_t> {
            const auto pending = awaited_.find(sequence);
            if (pending == awaited_.end()) {
                return std::nullopt;
            }
            return pending->second.echo.target;
        },
        [this, &replied](std::uint16_t sequence, int status) {
            const auto pending = awaited_.find(sequence);
            if (pending == awaited_.end()) {
                return;
            }
            // An ICMP error (host unreachable, time exceeded) ends the wait
            // too, but says the address did not answer.
            if (status == icmp::kIpSuccess) {
                replied(pending->second.echo);
            }
            Forget(pending);
        });
    ExpireUntil(Clock::now());
}

void EchoFlight::Forget(std::unordered_map<std::uint16_t, Pending>::iterator pending) {
    if (pending->second.echo.onLink) {
        budget_.Give();
    }
    awaited_.erase(pending);
}

void EchoFlight::ExpireUntil(Clock::time_point now) {
    while (!deadlines_.empty() && deadlines_.front().second <= now) {
        const auto [sequence, deadline] = deadlines_.front();
        deadlines_.pop_front();
        // An answered echo left its entry here; a later send may reuse its
        // sequence, and then the deadline tells the two apart.
        const auto pending = awaited_.find(sequence);
        if (pending != awaited_.end() && pending->second.deadline == deadline) {
            Forget(pending);
        }
    }
    // Entries of answered echoes at the front would wake the worker early.
    while (!deadlines_.empty()) {
        const auto pending = awaited_.find(deadlines_.front().first);
        if (pending != awaited_.end() && pending->second.deadline == deadlines_.front().second) {
            break;
        }
        deadlines_.pop_front();
    }
}

}  // namespace vantor::engine
