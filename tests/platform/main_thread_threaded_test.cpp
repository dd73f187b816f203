#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/MainThread.h"
#include "support/ProcessThreads.h"

namespace vantor::platform {
namespace {

using namespace std::chrono_literals;

struct Step {
    int worker;
    int index;
    bool onMainThread;
};

// Runs the event loop until done() holds or ten seconds pass.
void RunEventLoopUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(1);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(MainThread, EveryStepRunsOnTheMainThreadInOrderPerWorker) {
    constexpr int kWorkers = 16;
    constexpr int kStepsEach = 300;
    std::vector<Step> steps;  // touched by steps only, so on the main thread only
    std::atomic<int> finished{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kStepsEach; ++i) {
                if (!RunOnMainThread([&, w, i] { steps.push_back({w, i, IsMainThread()}); })) {
                    ++refused;
                }
            }
            ++finished;
        });
    }
    RunEventLoopUntil([&] { return finished.load() == kWorkers; });
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(refused.load(), 0);
    ASSERT_EQ(steps.size(), std::size_t{kWorkers * kStepsEach});
    std::vector<int> next(kWorkers, 0);
    for (const Step& s : steps) {
        EXPECT_TRUE(s.onMainThread);
        EXPECT_EQ(s.index, next[s.worker]++) << "worker " << s.worker;
    }
}

TEST(MainThread, StepOnTheMainThreadRunsAtOnceAndErrorsReachTheCaller) {
    bool ran = false;
    EXPECT_TRUE(RunOnMainThread([&ran] { ran = true; }));
    EXPECT_TRUE(ran);

    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            RunOnMainThread([] { throw std::runtime_error("step failed"); });
        } catch (const std::runtime_error& error) {
            caught = std::string(error.what()) == "step failed";
        }
        done = true;
    });
    EXPECT_TRUE(WaitWhileDraining([&] { return done.load(); }, 10s));
    worker.join();
    EXPECT_TRUE(caught.load());
}

TEST(MainThread, CloseReleasesWaitingWorkersWithFalse) {
    constexpr int kWorkers = 8;
    std::array<std::atomic<pid_t>, kWorkers> tids{};
    std::atomic<int> stepsRun{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            tids[w] = gettid();
            if (!RunOnMainThread([&] { ++stepsRun; })) {
                ++refused;
            }
        });
    }
    // The main thread neither drains nor runs its loop, so the workers block
    // inside the hand-off until it is closed: wait until every one sleeps there.
    const auto allBlocked = [&] {
        return std::ranges::all_of(tids, [](const std::atomic<pid_t>& tid) {
            return tid.load() != 0 && test::IsThreadAsleep(tid.load());
        });
    };
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!allBlocked() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(allBlocked());
    CloseMainThread();
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(refused.load(), kWorkers);
    EXPECT_EQ(stepsRun.load(), 0);

    std::atomic<bool> afterClose{true};
    std::thread late([&] { afterClose = RunOnMainThread([&] { ++stepsRun; }); });
    late.join();
    EXPECT_FALSE(afterClose.load());
    ReopenMainThread();
    DrainMainThreadSteps();
}

TEST(MainThread, WaitWhileDrainingLetsBlockedWorkersFinish) {
    constexpr int kWorkers = 8;
    std::atomic<int> finished{0};
    int total = 0;  // main thread only
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                RunOnMainThread([&total] { ++total; });
            }
            ++finished;
        });
    }
    EXPECT_TRUE(WaitWhileDraining([&] { return finished.load() == kWorkers; }, 10s));
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(total, kWorkers * 50);
    EXPECT_FALSE(WaitWhileDraining([] { return false; }, 20ms));
}

}  // namespace
}  // namespace vantor::platform
