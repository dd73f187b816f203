#pragma once

// A name server for test labs that answers reverse (PTR) questions only after
// a delay of its own per address, the way a slow resolver does. Questions for
// names it does not hold get "no such name" at once. It runs on a thread of
// its own, so it answers while the test's main thread waits.

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "net/Sockets.h"

namespace vantor::test {

class DelayingDns {
public:
    struct Answer {
        std::string name;  // e.g. "far-one.lab"
        std::chrono::milliseconds delay{0};
    };

    // Listens on UDP port 53 of `address`; `names` maps dotted addresses to
    // their answers.
    DelayingDns(const std::string& address, std::map<std::string, Answer> names);
    ~DelayingDns();
    DelayingDns(const DelayingDns&) = delete;
    DelayingDns& operator=(const DelayingDns&) = delete;

    [[nodiscard]] bool IsBound() const { return bound_; }
    // Reverse questions received for an address it holds.
    [[nodiscard]] int NamesAnswered() const { return namesAnswered_.load(); }

private:
    void Serve();

    net::Socket socket_;
    std::map<std::string, Answer> names_;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> namesAnswered_{0};
    std::thread thread_;
};

}  // namespace vantor::test
