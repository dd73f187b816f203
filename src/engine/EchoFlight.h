#pragma once

// One sweep worker's echoes in flight: up to a capacity of addresses awaited
// at once on the worker's echo pipe, each with its own full time-out counted
// from its own send. Replies are matched by sequence, then by source (the
// pipe's part); an answer that comes after its echo's time-out finds nothing
// to match and is dropped.
//
// Echoes to addresses of the local subnets wait in the kernel until ARP has
// resolved them, and the kernel's neighbour table holds only so many such
// entries for the whole machine; past that, sends fail with ENOBUFS. So such
// echoes also take a share of a budget that all workers of the process share.
// A send the kernel refuses for want of room waits and is tried again; it
// never counts as an address that did not answer.

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

#include "icmp/IcmpProvider.h"
#include "platform/Adapters.h"

namespace vantor::engine {

// Echoes to addresses being resolved that all workers may have out at once;
// half of the kernel's default neighbour table (gc_thresh3 = 1024).
inline constexpr int kSharedNeighbourBudget = 512;

class NeighbourBudget {
public:
    explicit NeighbourBudget(int limit) : limit_(limit) {}
    [[nodiscard]] bool TryTake();
    void Give();
    [[nodiscard]] int InUse() const { return used_.load(); }
    // The most taken at once since the last ResetPeak.
    [[nodiscard]] int Peak() const { return peak_.load(); }
    void ResetPeak() { peak_ = used_.load(); }
    // A smaller limit lets a test reach it with a small lab block; it
    // applies to the takes after it.
    void SetLimit(int limit) { limit_ = limit; }
    [[nodiscard]] int Limit() const { return limit_.load(); }

private:
    std::atomic<int> limit_;
    std::atomic<int> used_{0};
    std::atomic<int> peak_{0};
};

// The budget every sweep of the process draws on.
NeighbourBudget& SharedNeighbourBudget();

struct FlightEcho {
    QString address;  // a text of the worker's own
    bool listMode = false;
    std::uint32_t target = 0;  // network order
    bool onLink = false;       // resolved by ARP: draws on the neighbour budget
};

class EchoFlight {
public:
    using Clock = std::chrono::steady_clock;
    // An echo request to that target, with the worker's size, TTL and flags.
    using RequestTo = std::function<icmp::EchoRequest(std::uint32_t target)>;

    EchoFlight(icmp::EchoPipe& pipe, NeighbourBudget& budget, std::chrono::milliseconds timeout,
               int capacity);
    // Gives back the budget of the echoes still awaited.
    ~EchoFlight();
    EchoFlight(const EchoFlight&) = delete;
    EchoFlight& operator=(const EchoFlight&) = delete;

    // Fewer echoes queued and awaited than the capacity.
    [[nodiscard]] bool HasRoom() const;
    // Nothing queued and nothing awaited.
    [[nodiscard]] bool IsIdle() const;
    [[nodiscard]] std::size_t Awaited() const { return awaited_.size(); }

    // Adds an echo to send, after those queued before it.
    void Queue(FlightEcho echo);
    // Sends the queued echoes in order while the kernel and the budget take them.
    void SendQueued(const RequestTo& requestTo);
    // Waits for answers until the earliest time-out, or a moment while sends
    // wait for room; false when wakeFd turned readable (the sweep stopped).
    bool Wait(int wakeFd);
    // Reads the answers that came, reports each echo reply through replied,
    // and gives up the echoes whose time is out.
    void Collect(const std::function<void(const FlightEcho&)>& replied);

private:
    struct Pending {
        FlightEcho echo;
        Clock::time_point deadline;
    };

    void Forget(std::unordered_map<std::uint16_t, Pending>::iterator pending);
    void ExpireUntil(Clock::time_point now);

    icmp::EchoPipe& pipe_;
    NeighbourBudget& budget_;
    const std::chrono::milliseconds timeout_;
    const std::size_t capacity_;
    std::deque<FlightEcho> queued_;
    std::unordered_map<std::uint16_t, Pending> awaited_;
    // Sequences in send order, so in deadline order: the earliest time-out first.
    std::deque<std::pair<std::uint16_t, Clock::time_point>> deadlines_;
};

// Whether target (network order) lies in one of subnets.
bool IsOnLink(const std::vector<platform::Subnet>& subnets, std::uint32_t target);

}  // namespace vantor::engine
