#include "IcmpProvider.h"

#include <mutex>

#include "SocketIcmp.h"

namespace vantor::icmp {
namespace {

std::mutex g_loaderMutex;
std::shared_ptr<IcmpLoader> g_loader;  // null: the real library

}  // namespace

bool IcmpProvider::HasEntry(std::string_view /*name*/) const {
    return true;
}

std::shared_ptr<IcmpLoader> CurrentIcmpLoader() {
    std::lock_guard lock(g_loaderMutex);
    if (!g_loader) {
        g_loader = MakeSocketIcmpLoader();
    }
    return g_loader;
}

ScopedIcmpLoader::ScopedIcmpLoader(std::shared_ptr<IcmpLoader> loader)
    : previous_(CurrentIcmpLoader()) {
    std::lock_guard lock(g_loaderMutex);
    g_loader = std::move(loader);
}

ScopedIcmpLoader::~ScopedIcmpLoader() {
    std::lock_guard lock(g_loaderMutex);
    g_loader = std::move(previous_);
}

}  // namespace vantor::icmp
