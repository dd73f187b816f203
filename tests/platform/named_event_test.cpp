#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vantor::platform {
namespace {

using namespace std::chrono_literals;

TEST(NamedEvent, SameNameSameEvent) {
    const auto first = NamedEvent::Open("WAIT_ACK");
    const auto again = NamedEvent::Open("WAIT_ACK");
    const auto other = NamedEvent::Open("TCP_SCAN_WAIT_ACK");
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    first->Set();
    EXPECT_TRUE(again->IsSet());
    EXPECT_FALSE(other->IsSet());
    first->Reset();
}

TEST(NamedEvent, StaysSetUntilReset) {
    const auto event = NamedEvent::Open("manual");
    EXPECT_FALSE(event->Wait(0ms));
    event->Set();
    EXPECT_TRUE(event->Wait(0ms));
    EXPECT_TRUE(event->Wait(0ms));
    event->Reset();
    EXPECT_FALSE(event->IsSet());
    EXPECT_FALSE(event->Wait(0ms));
}

TEST(NamedEvent, WaitTimesOutWhenNotSet) {
    const auto event = NamedEvent::Open("timeout");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->Wait(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

// Polls a condition until it holds or the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// All four are blocked in their wait before the one Set, and all four must
// be out within two seconds, long before their own time-out.
TEST(NamedEvent, SetReleasesEveryWaiter) {
    const auto event = NamedEvent::Open("release");
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&released] {
            if (NamedEvent::Open("release")->Wait(60s)) {
                ++released;
            }
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return event->Waiters() == 4; }, 5s));
    event->Set();
    EXPECT_TRUE(WaitUntil([&] { return released.load() == 4; }, 2s)) << released.load();
    // Whatever the outcome, every waiter gets out before the join.
    while (event->Waiters() > 0) {
        event->Reset();
        event->Set();
    }
    for (std::thread& t : waiters) {
        t.join();
    }
}

TEST(NamedEvent, ForgottenWhenNobodyHoldsIt) {
    NamedEvent::Open("transient")->Set();
    EXPECT_FALSE(NamedEvent::Open("transient")->IsSet());
}

}  // namespace
}  // namespace vantor::platform
