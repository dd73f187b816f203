#pragma once

// Reverse name lookups for hosts outside the local subnet. Each lookup is a
// short job on a pool of our own with a bounded number of threads, so that a
// large range of live hosts queues its lookups instead of starting a thread
// per host. A finished lookup hands its name to the main thread.

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace vantor::hostinfo {

// A host outside the local subnet takes whatever the lookup finds; a local
// host takes only a name the lookup found, and only where NetBIOS gave none.
enum class LookupKind { FarHost, LocalHost };

// Receives (address, name) on the main thread.
using NameWriter = std::function<void(const QString& address, const QString& name)>;

// One lookup: the name of the address (or the no-name text), written on the
// main thread by the writer.
class TmyLookUp_Name {
public:
    TmyLookUp_Name(QString address, NameWriter writer);
    void Run() const;

private:
    QString address_;
    NameWriter writer_;
};

class LookupPool {
public:
    static constexpr int kDefaultMaxThreads = 32;

    explicit LookupPool(int maxThreads = kDefaultMaxThreads);
    // Drops the queued lookups and waits for the running ones, running their
    // hand-offs meanwhile; see the .cpp for a lookup that will not end.
    ~LookupPool();
    LookupPool(const LookupPool&) = delete;
    LookupPool& operator=(const LookupPool&) = delete;

    // Any thread. The lookup runs as soon as a pool thread is free.
    void Start(const QString& address, NameWriter writer);

    // Main thread only: waits until every lookup has ended, running their
    // hand-offs meanwhile. True when they all ended in time.
    bool WaitForDone(std::chrono::milliseconds timeout);

    // Threads started so far; never more than the maximum.
    [[nodiscard]] int ThreadCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vantor::hostinfo
