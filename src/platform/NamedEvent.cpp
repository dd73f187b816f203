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
    return changed_.wait_for(lock, timeout, [this] { return signalled_; });
}

bool NamedEvent::IsSet() {
    std::lock_guard lock(mutex_);
    return signalled_;
}

}  // namespace vantor::platform
