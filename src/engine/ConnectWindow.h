#pragma once

// A window of non-blocking TCP connects in flight at once, watched together
// with one poll() by the thread that owns the window. Each connect has its own
// deadline; a connect that is accepted or refused ends as soon as poll sees it,
// so only a silent one waits until its deadline. Free of Qt: the caller turns
// the ended probes into reports.

#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::engine {

class ConnectWindow {
public:
    using Clock = std::chrono::steady_clock;

    struct Ended {
        std::uint64_t probe = 0;
        bool accepted = false;
    };

    // At most bound connects are in flight (at least one).
    explicit ConnectWindow(std::size_t bound);
    ~ConnectWindow();
    ConnectWindow(const ConnectWindow&) = delete;
    ConnectWindow& operator=(const ConnectWindow&) = delete;

    [[nodiscard]] bool HasRoom() const { return slots_.size() < bound_; }
    [[nodiscard]] std::size_t InFlight() const { return slots_.size(); }

    // Starts probe's connect. False when no descriptor is free while other
    // probes are in flight: the window shrinks to what it holds and the probe
    // should be started again once one of them has ended. With nothing in
    // flight, a probe without a descriptor is kept until its deadline, like a
    // silent one, so that a shortage of descriptors never turns into a busy loop.
    bool Begin(std::uint64_t probe, const sockaddr_in& target, Clock::time_point deadline);

    // Waits until a probe ends or until `until`, whichever comes first; probes
    // whose deadline has passed end as not accepted.
    void Wait(Clock::time_point until);

    // The probes that ended since the last call, in the order they ended.
    [[nodiscard]] std::vector<Ended> TakeEnded();

private:
    struct Slot {
        std::uint64_t probe;
        Clock::time_point deadline;
    };

    void Add(std::uint64_t probe, int fd, Clock::time_point deadline);
    void EndSlot(std::size_t index, bool accepted);

    std::size_t bound_;
    // Parallel vectors: polled_[i] watches slots_[i]'s descriptor (-1: none).
    std::vector<Slot> slots_;
    std::vector<pollfd> polled_;
    std::vector<Ended> ended_;
};

}  // namespace vantor::engine
