#include "cli/SignalStop.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

namespace vantor::cli {
namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

SignalStop::SignalStop() {
    const sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

void SignalStop::Listen() {
    if (fd_ >= 0 && !notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { Read(); });
    }
}

SignalStop::~SignalStop() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SignalStop::Read() {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (fired_) {
            continue;
        }
        fired_ = true;
        // The next one ends the program the usual way.
        const sigset_t set = StopSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        if (handler_) {
            handler_(static_cast<int>(info.ssi_signo));
        }
    }
}

}  // namespace vantor::cli
