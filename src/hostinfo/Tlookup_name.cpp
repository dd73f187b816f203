#include "Tlookup_name.h"

#include <QtGlobal>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/IpAddress.h"
#include "platform/MainThread.h"

namespace vantor::hostinfo {
namespace {

// How long closing waits for lookups that the resolver still holds.
constexpr std::chrono::seconds kCloseWait{10};

}  // namespace

TmyLookUp_Name::TmyLookUp_Name(QString address, NameWriter writer)
    : address_(std::move(address)), writer_(std::move(writer)) {}

void TmyLookUp_Name::Run() const {
    const QString name = engine::LookUpHostName(address_);
    platform::RunOnMainThread([this, &name] { writer_(address_, name); });
}

// Shared by the pool and its threads, so that a thread the pool had to leave
// behind at close still has what it touches.
struct LookupPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<TmyLookUp_Name> queue;
    std::vector<std::thread> threads;
    int maxThreads = 0;
    int idle = 0;
    int busy = 0;
    bool closing = false;

    static void Serve(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        for (;;) {
            ++state->idle;
            state->wake.wait(lock, [&] { return state->closing || !state->queue.empty(); });
            --state->idle;
            if (state->queue.empty()) {
                return;
            }
            const TmyLookUp_Name job = std::move(state->queue.front());
            state->queue.pop_front();
            ++state->busy;
            lock.unlock();
            job.Run();
            lock.lock();
            --state->busy;
        }
    }

    bool Done() {
        std::lock_guard lock(mutex);
        return queue.empty() && busy == 0;
    }
};

LookupPool::LookupPool(int maxThreads) : state_(std::make_shared<State>()) {
    state_->maxThreads = std::max(1, maxThreads);
}

LookupPool::~LookupPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
        state_->queue.clear();
    }
    state_->wake.notify_all();
    // Off the main thread the hand-offs run by themselves, so joining is enough.
    const bool ended = !platform::IsMainThread() || WaitForDone(kCloseWait);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(state_->mutex);
        threads.swap(state_->threads);
    }
    for (std::thread& thread : threads) {
        if (ended) {
            thread.join();
        } else {
            // A lookup the resolver still holds cannot be cancelled. Its
            // thread keeps the shared state alive, and its hand-off is refused
            // once the main thread closes.
            thread.detach();
        }
    }
    if (!ended) {
        qWarning("reverse lookups still running at close; leaving them behind");
    }
}

void LookupPool::Start(const QString& address, NameWriter writer) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing) {
            return;
        }
        state_->queue.emplace_back(address, std::move(writer));
        const int waiting = static_cast<int>(state_->queue.size());
        if (waiting > state_->idle &&
            static_cast<int>(state_->threads.size()) < state_->maxThreads) {
            state_->threads.emplace_back([state = state_] { State::Serve(state); });
        }
    }
    state_->wake.notify_one();
}

bool LookupPool::WaitForDone(std::chrono::milliseconds timeout) {
    return platform::WaitWhileDraining([this] { return state_->Done(); }, timeout);
}

int LookupPool::ThreadCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->threads.size());
}

}  // namespace vantor::hostinfo
