#include "PassTracker.h"

#include <algorithm>

namespace vantor::hostinfo {

void PassTracker::QuerySent(std::uint32_t address, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    asked_[address].push_back(deadline);
    waiting_.insert(deadline);
    ++unanswered_;
    lastDeadline_ = std::max(lastDeadline_, deadline);
}

bool PassTracker::AnswerFrom(std::uint32_t address) {
    std::lock_guard lock(mutex_);
    const auto found = asked_.find(address);
    if (found == asked_.end()) {
        return false;
    }
    std::deque<Clock::time_point>& unanswered = found->second;
    if (unanswered.empty()) {
        return true;  // asked and answered already: a repeat still counts
    }
    const Clock::time_point deadline = unanswered.front();
    unanswered.pop_front();
    --unanswered_;
    // A deadline still ahead has not been dropped from the waiting set yet;
    // one that has passed is dropped (or will be) with all its equals.
    if (deadline > Clock::now()) {
        waiting_.erase(waiting_.find(deadline));
    }
    changed_.notify_all();
    return true;
}

std::size_t PassTracker::WaitingQueries(Clock::time_point now) {
    waiting_.erase(waiting_.begin(), waiting_.upper_bound(now));
    return waiting_.size();
}

void PassTracker::WaitForRoom(std::size_t window) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (abandoned_ || WaitingQueries(Clock::now()) < window) {
            return;
        }
        // The earliest deadline still pending frees a place at the latest.
        if (waiting_.empty()) {
            changed_.wait(lock);  // a window of none: only Abandon ends this
        } else {
            // A copy: the set's node may go while this thread waits unlocked.
            const Clock::time_point earliest = *waiting_.begin();
            changed_.wait_until(lock, earliest);
        }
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

std::uint64_t PassTracker::PieceStarted(Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    pieces_.emplace(ticket, deadline);
    return ticket;
}

void PassTracker::PieceEnded(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    pieces_.erase(ticket);
    changed_.notify_all();
}

void PassTracker::WaitForEnd(Clock::duration grace, Clock::duration lookupBound) {
    std::unique_lock lock(mutex_);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = Clock::time_point::min();
        if (unanswered_ > 0) {
            wake = lastDeadline_ + grace;
        }
        for (const auto& [ticket, started] : lookups_) {
            wake = std::max(wake, started + lookupBound);
        }
        for (const auto& [ticket, deadline] : pieces_) {
            wake = std::max(wake, deadline);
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
