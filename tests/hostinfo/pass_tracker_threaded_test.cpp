// The window of outstanding node-status queries and the end of a pass, on
// the tracker itself: what frees a place in the window, and what the end
// waits for.

#include "hostinfo/PassTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vantor::hostinfo {
namespace {

using namespace std::chrono_literals;
using Clock = PassTracker::Clock;

// Polls until the flag is set or the limit passes.
bool Within(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!flag.load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return flag.load();
}

// Three queries fill a window of three. Only an answer from one of their own
// addresses frees a place; an answer from an address nobody asked does not.
TEST(PassTracker, OnlyAnAskedHostsAnswerFreesAPlaceInTheWindow) {
    PassTracker pass;
    const auto far = Clock::now() + 60s;
    for (std::uint32_t address : {1u, 2u, 3u}) {
        pass.QuerySent(address, far);
    }
    std::atomic<bool> room{false};
    std::thread waiter([&] {
        pass.WaitForRoom(4);  // not full: at once
        pass.WaitForRoom(3);
        room = true;
    });

    EXPECT_FALSE(pass.AnswerFrom(9));
    EXPECT_FALSE(Within(room, 200ms));
    EXPECT_TRUE(pass.AnswerFrom(2));
    EXPECT_TRUE(Within(room, 5s));
    pass.Abandon();
    waiter.join();
    // A second answer from the same host settles nothing more, but still counts.
    EXPECT_TRUE(pass.AnswerFrom(2));
}

// A query whose deadline passes frees its place without an answer.
TEST(PassTracker, AnExpiredWaitFreesItsPlace) {
    PassTracker pass;
    pass.QuerySent(1, Clock::now() + 50ms);
    std::atomic<bool> room{false};
    std::thread waiter([&] {
        pass.WaitForRoom(1);
        room = true;
    });
    EXPECT_TRUE(Within(room, 5s));
    waiter.join();
}

// The end waits for the lookup still running, not for the grace of queries
// that are all answered; the lookup's end releases it.
TEST(PassTracker, EndWaitsForRunningLookupsAndUnansweredQueries) {
    PassTracker pass;
    pass.QuerySent(1, Clock::now() + 10ms);
    ASSERT_TRUE(pass.AnswerFrom(1));
    const std::uint64_t lookup = pass.LookupStarted();
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        pass.WaitForEnd(60s, 60s);
        ended = true;
    });
    EXPECT_FALSE(Within(ended, 200ms));
    pass.LookupEnded(lookup);
    EXPECT_TRUE(Within(ended, 5s));
    waiter.join();

    // An unanswered query holds the end until its deadline plus the grace.
    pass.QuerySent(2, Clock::now() + 10ms);
    ended = false;
    std::thread second([&] {
        pass.WaitForEnd(60s, 60s);
        ended = true;
    });
    EXPECT_FALSE(Within(ended, 200ms));
    pass.Abandon();
    EXPECT_TRUE(Within(ended, 5s));
    second.join();
}

}  // namespace
// A question beyond NetBIOS holds the end until it ends; one that never
// ends holds it only until its own deadline, not the lookups' bound.
TEST(PassTracker, EndWaitsForEachPieceUntilItEndsOrItsDeadline) {
    PassTracker pass;
    const std::uint64_t answered = pass.PieceStarted(Clock::now() + 60s);
    (void)pass.PieceStarted(Clock::now() + 300ms);
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        pass.WaitForEnd(0ms, 60s);
        ended = true;
    });
    EXPECT_FALSE(Within(ended, 500ms));
    pass.PieceEnded(answered);
    EXPECT_TRUE(Within(ended, 5s));
    waiter.join();
}

}  // namespace vantor::hostinfo
