#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vantor::platform {
namespace {

struct PendingStep {
    const std::function<void()>* step = nullptr;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;

    void Complete(bool hasRun, std::exception_ptr thrown) {
        std::lock_guard lock(mutex);
        done = true;
        ran = hasRun;
        error = std::move(thrown);
        finished.notify_one();
    }
};

class StepQueue {
public:
    bool Run(const std::function<void()>& step) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return false;
        }
        if (QThread::currentThread() == app->thread()) {
            step();
            return true;
        }
        PendingStep pending;
        pending.step = &step;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.push_back(&pending);
            if (!wakeQueued_) {
                wakeQueued_ = true;
                QMetaObject::invokeMethod(app, [this] { Drain(); }, Qt::QueuedConnection);
            }
        }
        std::unique_lock lock(pending.mutex);
        pending.finished.wait(lock, [&pending] { return pending.done; });
        if (pending.error) {
            std::rethrow_exception(pending.error);
        }
        return pending.ran;
    }

    void Drain() {
        std::deque<PendingStep*> batch;
        {
            std::lock_guard lock(mutex_);
            wakeQueued_ = false;
            batch.swap(queue_);
        }
        for (PendingStep* pending : batch) {
            std::exception_ptr error;
            try {
                (*pending->step)();
            } catch (...) {
                error = std::current_exception();
            }
            pending->Complete(true, error);
        }
    }

    void Close() {
        std::deque<PendingStep*> refused;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            refused.swap(queue_);
        }
        for (PendingStep* pending : refused) {
            pending->Complete(false, nullptr);
        }
    }

    void Reopen() {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }

private:
    std::mutex mutex_;
    std::deque<PendingStep*> queue_;
    bool wakeQueued_ = false;
    bool closed_ = false;
};

StepQueue& Queue() {
    static StepQueue queue;
    return queue;
}

}  // namespace

bool RunOnMainThread(const std::function<void()>& step) { return Queue().Run(step); }

void DrainMainThreadSteps() { Queue().Drain(); }

bool WaitWhileDraining(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        Queue().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CloseMainThread() { Queue().Close(); }

void ReopenMainThread() { Queue().Reopen(); }

bool IsMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace vantor::platform
