#include "MainThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <atomic>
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

// Wakes the main thread through an eventfd watched on the main thread. All
// data the steps share lives under the queue's std::mutex; the wake-up itself
// carries none, which keeps the hand-off visible to thread checkers.
std::atomic<int> g_wakeFd{-1};

class MainThreadWaker : public QObject {
public:
    MainThreadWaker(int fd, std::function<void()> drain, QObject* parent)
        : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read, this) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this, drain = std::move(drain)] {
            eventfd_t ignored = 0;
            eventfd_read(fd_, &ignored);
            drain();
        });
        g_wakeFd.store(fd_);
    }
    ~MainThreadWaker() override {
        g_wakeFd.store(-1);
        ::close(fd_);
    }

private:
    int fd_;
    QSocketNotifier notifier_;
};

void Wake(QCoreApplication* app, const std::function<void()>& drain) {
    const int fd = g_wakeFd.load();
    if (fd >= 0) {
        eventfd_write(fd, 1);
    } else {
        QMetaObject::invokeMethod(app, drain, Qt::QueuedConnection);
    }
}

// A queued step: either a worker waiting for it, or a posted step that the
// queue owns.
struct QueuedStep {
    PendingStep* waiting = nullptr;
    std::function<void()> posted;
};

class StepQueue {
public:
    bool Post(std::function<void()> step) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return false;
        }
        if (QThread::currentThread() == app->thread()) {
            step();
            return true;
        }
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        queue_.push_back(QueuedStep{nullptr, std::move(step)});
        WakeOnce(app);
        return true;
    }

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
            queue_.push_back(QueuedStep{&pending, {}});
            WakeOnce(app);
        }
        std::unique_lock lock(pending.mutex);
        pending.finished.wait(lock, [&pending] { return pending.done; });
        if (pending.error) {
            std::rethrow_exception(pending.error);
        }
        return pending.ran;
    }

    void Drain() {
        std::deque<QueuedStep> batch;
        {
            std::lock_guard lock(mutex_);
            wakeQueued_ = false;
            batch.swap(queue_);
        }
        for (QueuedStep& queued : batch) {
            if (queued.waiting == nullptr) {
                try {
                    queued.posted();
                } catch (...) {
                    // Nobody waits for a posted step: its failure ends only that step.
                }
                continue;
            }
            std::exception_ptr error;
            try {
                (*queued.waiting->step)();
            } catch (...) {
                error = std::current_exception();
            }
            queued.waiting->Complete(true, std::move(error));
        }
    }

    void Close() {
        std::deque<QueuedStep> refused;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            refused.swap(queue_);
        }
        for (QueuedStep& queued : refused) {
            if (queued.waiting != nullptr) {
                queued.waiting->Complete(false, nullptr);
            }
        }
    }

    void Reopen() {
        std::lock_guard lock(mutex_);
        closed_ = false;
    }

private:
    // Under mutex_.
    void WakeOnce(QCoreApplication* app) {
        if (!wakeQueued_) {
            wakeQueued_ = true;
            Wake(app, [this] { Drain(); });
        }
    }

    std::mutex mutex_;
    std::deque<QueuedStep> queue_;
    bool wakeQueued_ = false;
    bool closed_ = false;
};

StepQueue& Queue() {
    static StepQueue queue;
    return queue;
}

void InstallWaker() {
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd >= 0) {
        new MainThreadWaker(
            fd, [] { Queue().Drain(); }, QCoreApplication::instance());
    }
}

}  // namespace

// Runs on the main thread as soon as the application object exists; the
// application owns the waker.
Q_COREAPP_STARTUP_FUNCTION(InstallWaker)

bool RunOnMainThread(const std::function<void()>& step) {
    return Queue().Run(step);
}

bool PostToMainThread(std::function<void()> step) {
    return Queue().Post(std::move(step));
}

void DrainMainThreadSteps() {
    Queue().Drain();
}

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

void CloseMainThread() {
    Queue().Close();
}

void ReopenMainThread() {
    Queue().Reopen();
}

bool IsMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace vantor::platform
