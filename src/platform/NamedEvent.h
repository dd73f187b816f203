#pragma once

// Manual-reset events found by name within the process: opening the same name
// twice gives the same event, as long as someone still holds it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vantor::platform {

class NamedEvent {
public:
    // Returns the event of that name, creating it (not signalled) when none exists.
    static std::shared_ptr<NamedEvent> Open(const std::string& name);

    void Set();
    void Reset();
    // Waits until the event is signalled or the time-out passes; true when signalled.
    bool Wait(std::chrono::milliseconds timeout);
    [[nodiscard]] bool IsSet();
    // Threads blocked in Wait at this moment.
    [[nodiscard]] int Waiters();

    NamedEvent() = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    int waiters_ = 0;
};

}  // namespace vantor::platform
