#pragma once

// SIGINT and SIGTERM as events of the main loop: both are blocked in every
// thread and read from a signalfd, so nothing runs in a signal handler. After
// the first one the main thread takes them again as the system does, so a
// second Ctrl+C ends a run whose stop hangs.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace vantor::cli {

class SignalStop {
public:
    // Blocks both signals in the calling thread, whose mask every thread
    // started later inherits: construct before any thread starts.
    SignalStop();
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // Watches for the signals on the main loop (the application must exist).
    void Listen();

    // Runs once, on the main loop, with the number of the first signal.
    void OnSignal(std::function<void(int signal)> handler) { handler_ = std::move(handler); }

private:
    void Read();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int signal)> handler_;
    bool fired_ = false;
};

}  // namespace vantor::cli
