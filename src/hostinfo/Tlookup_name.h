#pragma once

// Reverse name lookups for hosts outside the local subnet. Each lookup is a
// short task on a pool of our own with a bounded number of threads, so that a
// large range of live hosts queues its lookups instead of starting a thread
// per host. A finished lookup hands its name to the main thread.

#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <memory>

namespace vantor::hostinfo {

// Receives (address, name) on the main thread.
using NameWriter = std::function<void(const QString& address, const QString& name)>;

class TmyLookUp_Name : public QRunnable {
public:
    TmyLookUp_Name(QString address, NameWriter writer);
    void run() override;

private:
    QString address_;
    NameWriter writer_;
};

class LookupPool {
public:
    static constexpr int kDefaultMaxThreads = 32;

    explicit LookupPool(int maxThreads = kDefaultMaxThreads);
    // Drops the queued lookups and waits for the running ones while running
    // their hand-offs; see the .cpp for a lookup that will not end.
    ~LookupPool();
    LookupPool(const LookupPool&) = delete;
    LookupPool& operator=(const LookupPool&) = delete;

    // Any thread. The lookup runs when a pool thread is free.
    void Start(const QString& address, NameWriter writer);

    // Main thread only: waits until every lookup has ended, running their
    // hand-offs meanwhile. True when they all ended in time.
    bool WaitForDone(std::chrono::milliseconds timeout);

    [[nodiscard]] int MaxThreads() const;

private:
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace vantor::hostinfo
