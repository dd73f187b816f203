#pragma once

// Hosts that ignore ping but answer ARP. The kernel resolves every address of
// the local subnet that the sweep pings; a host that answers ARP leaves an
// entry with its hardware address behind, confirmed after the echo went out.
// Such an address counts as alive, "answers ARP only".
//
// A host the kernel confirmed shortly before (a repeated scan) would not be
// asked again: before the sweep its REACHABLE entries of the scanned range
// are set back to STALE, so the sweep's echo makes the kernel confirm them
// anew. A STALE entry waits about 5 s in DELAY before the kernel probes it;
// after the sweep the scan waits (at most kVerifyBound) while an entry of an
// address that gave no echo reply is in DELAY or PROBE. Without the right to
// change the table (CAP_NET_ADMIN) such an entry stays REACHABLE and the
// kernel does not ask again; it is not listed, since its confirmation came
// before the scan: a host that left moments ago would look alive otherwise.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/ResultRows.h"
#include "net/NeighbourTable.h"

namespace vantor::app {

class ArpOnlyHosts {
public:
    using Clock = std::chrono::steady_clock;
    using Table = std::optional<std::vector<net::NeighbourEntry>>;
    using Source = std::function<Table()>;
    using MarkStale = std::function<bool(const net::NeighbourEntry&)>;
    // True when the sweep pings that address (network order).
    using Scanned = std::function<bool(std::uint32_t)>;

    static constexpr std::chrono::seconds kVerifyBound{8};
    static constexpr std::chrono::milliseconds kPollInterval{200};

    ArpOnlyHosts();
    ArpOnlyHosts(Source source, MarkStale markStale);

    // Right before the sweep's first echo.
    void BeforeSweep(Scanned scanned);
    // After the sweep: true while the scan should look again later.
    [[nodiscard]] bool StillVerifying(const engine::ResultRows& rows);
    // Marks (or adds) the rows of hosts that answered ARP only, from the
    // table read last; returns how many.
    int MarkRows(engine::ResultRows& rows) const;

private:
    [[nodiscard]] bool IsCandidate(const net::NeighbourEntry& entry,
                                   const engine::ResultRows& rows) const;
    [[nodiscard]] bool ConfirmedSinceSweep(const net::NeighbourEntry& entry) const;

    Source source_;
    MarkStale markStale_;
    Scanned scanned_;
    Clock::time_point sweepStart_{};
    Table last_;
};

}  // namespace vantor::app
