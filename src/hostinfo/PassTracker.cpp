#include "PassTracker.h"

#include <algorithm>

namespace vantor::hostinfo {

void PassTracker::QuerySent(std::uint32_t address, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    queries_.push_back(Query{address, deadline, false});
}

bool PassTracker::AnswerFrom(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    bool asked = false;
    for (Query& query : queries_) {
        if (query.address != address) {
            continue;
        }
        asked = true;
        if (!query.answered) {
            query.answered = true;
            changed_.notify_all();
            break;
        }
    }
    return asked;
}

std::size_t PassTracker::WaitingQueries(Clock::time_point now) const {
    return static_cast<std::size_t>(
        std::count_if(queries_.begin(), queries_.end(),
                      [now](const Query& q) { return !q.answered && now < q.deadline; }));
}

void PassTracker::WaitForRoom(std::size_t window) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (abandoned_ || WaitingQueries(now) < window) {
            return;
        }
        // The earliest deadline still pending frees a place at the latest.
        Clock::time_point wake = Clock::time_point::max();
        for (const Query& query : queries_) {
            if (!query.answered && now < query.deadline) {
                wake = std::min(wake, query.deadline);
            }
        }
        changed_.wait_until(lock, wake);
    }
}

std::uint64_t PassTracker::LookupStarted() {
    std::lock_guard lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    lookups_.emplace(ticket, Clock::now());
    return ticket;
}

void PassTracker::LookupEnded(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    lookups_.erase(ticket);
    changed_.notify_all();
}

void PassTracker::WaitForEnd(Clock::duration grace, Clock::duration lookupBound) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = Clock::time_point::min();
        const bool allAnswered = std::all_of(queries_.begin(), queries_.end(),
                                             [](const Query& q) { return q.answered; });
        if (!allAnswered) {
            Clock::time_point last = Clock::time_point::min();
            for (const Query& query : queries_) {
                last = std::max(last, query.deadline);
            }
            wake = std::max(wake, last + grace);
        }
        for (const auto& [ticket, started] : lookups_) {
            wake = std::max(wake, started + lookupBound);
        }
        if (abandoned_ || endEarly_ || wake <= now) {
            return;
        }
        changed_.wait_until(lock, wake);
    }
}

void PassTracker::Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
}

bool PassTracker::IsAbandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
}

void PassTracker::EndEarly() {
    std::lock_guard lock(mutex_);
    endEarly_ = true;
    changed_.notify_all();
}

void PassTracker::Pause(Clock::duration length) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, length, [this] { return abandoned_; });
}

}  // namespace vantor::hostinfo
