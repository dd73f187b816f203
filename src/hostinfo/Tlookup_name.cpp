#include "Tlookup_name.h"

#include <QDeadlineTimer>
#include <QtGlobal>

#include "engine/IpAddress.h"
#include "platform/MainThread.h"

namespace vantor::hostinfo {
namespace {

// How long closing waits for lookups that the resolver still holds.
constexpr std::chrono::seconds kCloseWait{10};

}  // namespace

TmyLookUp_Name::TmyLookUp_Name(QString address, NameWriter writer)
    : address_(std::move(address)), writer_(std::move(writer)) {
    setAutoDelete(true);
}

void TmyLookUp_Name::run() {
    const QString name = engine::LookUpHostName(address_);
    platform::RunOnMainThread([this, &name] { writer_(address_, name); });
}

LookupPool::LookupPool(int maxThreads) : pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(maxThreads);
}

LookupPool::~LookupPool() {
    pool_->clear();
    if (!platform::IsMainThread() || WaitForDone(kCloseWait)) {
        return;
    }
    // A lookup the resolver still holds cannot be cancelled, and destroying
    // the pool would block until it ends. It is left to finish on its own;
    // its hand-off is refused once the main thread closes.
    qWarning("reverse lookups still running at close; leaving them behind");
    (void)pool_.release();
}

void LookupPool::Start(const QString& address, NameWriter writer) {
    pool_->start(new TmyLookUp_Name(address, std::move(writer)));
}

bool LookupPool::WaitForDone(std::chrono::milliseconds timeout) {
    return platform::WaitWhileDraining([this] { return pool_->waitForDone(0); }, timeout);
}

int LookupPool::MaxThreads() const {
    return pool_->maxThreadCount();
}

}  // namespace vantor::hostinfo
