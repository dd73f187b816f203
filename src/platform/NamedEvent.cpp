#include "NamedEvent.h"

#include <map>

namespace vantor::platform {

std::shared_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<NamedEvent>> registry;
    std::lock_guard lock(registryMutex);
    if (auto existing = registry[name].lock()) {
        return existing;
    }
    auto created = std::make_shared<NamedEvent>();
    registry[name] = created;
    return created;
}

void NamedEvent::Set() {
    std::lock_guard lock(mutex_);
    signalled_ = true;
    changed_.notify_all();
}

void NamedEvent::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    const bool signalled = changed_.wait_for(lock, timeout, [this] { return signalled_; });
    --waiters_;
    return signalled;
}

int NamedEvent::Waiters() {
    std::lock_guard lock(mutex_);
    return waiters_;
}

bool NamedEvent::IsSet() {
    std::lock_guard lock(mutex_);
    return signalled_;
}

}  // namespace vantor::platform
