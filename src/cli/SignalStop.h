#pragma once

// SIGINT and SIGTERM in every phase of a run. Until the scan starts nothing
// is gathered that could be lost, so the handler ends the program at once
// (128 + the signal), also while a read from a pipe, the open of a named
// pipe or a name lookup blocks. Once the scan runs, the handler only tells
// the main loop through a pipe, where the results so far are written and
// saved; after that first one the system's action is back, so a second
// Ctrl+C ends a run whose stop hangs.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace vantor::cli {

class SignalStop {
public:
    // Installs the handler; the signals end the program at once from here on.
    SignalStop();
    ~SignalStop();
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // Watches for the signals on the main loop (the application must exist).
    void Listen();

    // From now on a signal is handed to the main loop rather than ending the
    // program: runs once, on the main loop, with the number of the first
    // signal (an empty handler only notes it).
    void OnSignal(std::function<void(int signal)> handler);

private:
    void Read();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void(int signal)> handler_;
    bool fired_ = false;
};

}  // namespace vantor::cli
