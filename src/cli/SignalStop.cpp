#include "cli/SignalStop.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace vantor::cli {
namespace {

// Shared with the handler, so only lock-free atomics.
std::atomic<int> writeEnd{-1};
std::atomic<bool> handedToLoop{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void SetAction(int signal, void (*action)(int)) {
    struct sigaction how {};
    how.sa_handler = action;
    sigemptyset(&how.sa_mask);
    how.sa_flags = SA_RESTART;
    ::sigaction(signal, &how, nullptr);
}

// Runs on whichever thread the signal lands: async-signal-safe calls only.
void OnStopSignal(int signal) {
    if (!handedToLoop.load()) {
        ::_exit(128 + signal);
    }
    const int savedErrno = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd.load(), &number, 1);
    // The next one ends the program the usual way.
    SetAction(SIGINT, SIG_DFL);
    SetAction(SIGTERM, SIG_DFL);
    errno = savedErrno;
}

}  // namespace

SignalStop::SignalStop() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        readEnd_ = ends[0];
        writeEnd.store(ends[1]);
    }
    handedToLoop.store(false);
    SetAction(SIGINT, OnStopSignal);
    SetAction(SIGTERM, OnStopSignal);
}

SignalStop::~SignalStop() {
    SetAction(SIGINT, SIG_DFL);
    SetAction(SIGTERM, SIG_DFL);
    notifier_.reset();
    if (readEnd_ >= 0) {
        ::close(readEnd_);
        ::close(writeEnd.exchange(-1));
    }
}

void SignalStop::Listen() {
    if (readEnd_ >= 0 && !notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { Read(); });
    }
}

void SignalStop::OnSignal(std::function<void(int signal)> handler) {
    handler_ = std::move(handler);
    handedToLoop.store(readEnd_ >= 0);
}

void SignalStop::Read() {
    char number = 0;
    while (::read(readEnd_, &number, 1) == 1) {
        if (fired_) {
            continue;
        }
        fired_ = true;
        if (handler_) {
            handler_(number);
        }
    }
}

}  // namespace vantor::cli
