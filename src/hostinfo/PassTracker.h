#pragma once

// What one host-information pass still waits for: its node-status queries
// (each with its own deadline, answered only by the address it went to) and
// its reverse lookups (each with a bound from its start). The worker waits
// here; the main thread reports answers and finished lookups. The pass's
// results are final only when nothing here is pending any more.
//
// Queries are kept as a list rather than one "current" host, so that several
// may be outstanding at once: the worker waits for room in a window of
// outstanding queries, and a window of one asks the hosts one after another.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace vantor::hostinfo {

class PassTracker {
public:
    using Clock = std::chrono::steady_clock;

    // A request to `address` (network order) went out; its wait ends at `deadline`.
    void QuerySent(std::uint32_t address, Clock::time_point deadline);

    // An answer came from port 137 of `address`. It settles the oldest
    // unanswered query to that address. True when this pass asked that
    // address at all, so that the answer counts.
    bool AnswerFrom(std::uint32_t address);

    // Waits until fewer than `window` queries still wait for their answer
    // within their deadline, or the pass is abandoned.
    void WaitForRoom(std::size_t window);

    // A reverse lookup begins; the returned ticket ends it.
    std::uint64_t LookupStarted();
    void LookupEnded(std::uint64_t ticket);

    // A question beyond NetBIOS (a host's services, its UPnP description)
    // begins; the pass waits for it until it ends or its deadline passes.
    std::uint64_t PieceStarted(Clock::time_point deadline);
    void PieceEnded(std::uint64_t ticket);

    // After the last request: waits until every query has had its answer or
    // the last deadline plus `grace` has passed, every lookup has ended or
    // `lookupBound` has passed since it started, and every piece has ended or
    // reached its deadline; or the pass is abandoned or ends early.
    void WaitForEnd(Clock::duration grace, Clock::duration lookupBound);

    // The pass was stopped: WaitForEnd returns now, while the queries in
    // flight still hold WaitForRoom until their own answer or deadline.
    void EndEarly();

    // Waits that long, or less when the pass is abandoned.
    void Pause(Clock::duration length);

    // No more waiting: the pass is being dropped or its owner closes.
    void Abandon();
    [[nodiscard]] bool IsAbandoned() const;

private:
    // Unanswered queries whose deadline has not passed, by deadline; expired
    // ones leave it as soon as a count is taken. Every step is logarithmic,
    // so a pass over a whole /16 of answering hosts stays linear.
    [[nodiscard]] std::size_t WaitingQueries(Clock::time_point now);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Deadlines of each asked address's unanswered queries, oldest first; an
    // address stays here once asked, even when all its queries are answered.
    std::unordered_map<std::uint32_t, std::deque<Clock::time_point>> asked_;
    std::multiset<Clock::time_point> waiting_;
    std::size_t unanswered_ = 0;
    Clock::time_point lastDeadline_ = Clock::time_point::min();
    std::map<std::uint64_t, Clock::time_point> lookups_;  // ticket -> start
    std::map<std::uint64_t, Clock::time_point> pieces_;   // ticket -> deadline
    std::uint64_t nextTicket_ = 0;
    bool abandoned_ = false;
    bool endEarly_ = false;
};

}  // namespace vantor::hostinfo
