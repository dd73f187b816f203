#include "app/ArpOnlyHosts.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>

#include "engine/IpAddress.h"

namespace vantor::app {
namespace {

// States in which the kernel holds a hardware address it learnt by ARP.
constexpr std::uint16_t kLearntStates = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE;

QString AddressText(std::uint32_t networkOrder) {
    return engine::IntToIP(ntohl(networkOrder));
}

}  // namespace

ArpOnlyHosts::ArpOnlyHosts()
    : ArpOnlyHosts(
          [] { return net::ReadNeighbourTable(); },
          [](const net::NeighbourEntry& entry) { return net::MarkNeighbourStale(entry); }) {}

ArpOnlyHosts::ArpOnlyHosts(Source source, MarkStale markStale)
    : source_(std::move(source)), markStale_(std::move(markStale)) {}

void ArpOnlyHosts::BeforeSweep(Scanned scanned) {
    scanned_ = std::move(scanned);
    last_.reset();
    if (const Table table = source_()) {
        for (const net::NeighbourEntry& entry : *table) {
            if (entry.IsReachable() && entry.hardware && scanned_(entry.address)) {
                // Refused without CAP_NET_ADMIN: the entry then keeps its old
                // confirmation and is not listed.
                markStale_(entry);
            }
        }
    }
    sweepStart_ = Clock::now();
}

bool ArpOnlyHosts::ConfirmedSinceSweep(const net::NeighbourEntry& entry) const {
    return entry.confirmedAgo && *entry.confirmedAgo < Clock::now() - sweepStart_;
}

bool ArpOnlyHosts::IsCandidate(const net::NeighbourEntry& entry,
                               const engine::ResultRows& rows) const {
    if (!entry.hardware || *entry.hardware == net::HardwareAddress{} || !scanned_ ||
        !scanned_(entry.address)) {
        return false;
    }
    const int row = rows.FindResultRow(AddressText(entry.address));
    return row < 0 || rows.RowMark(row) == engine::kMarkNoReply;
}

bool ArpOnlyHosts::StillVerifying(const engine::ResultRows& rows) {
    last_ = source_();
    if (!last_) {
        return false;
    }
    for (const net::NeighbourEntry& entry : *last_) {
        if (entry.IsBeingVerified() && IsCandidate(entry, rows)) {
            return true;
        }
    }
    return false;
}

int ArpOnlyHosts::MarkRows(engine::ResultRows& rows) const {
    if (!last_) {
        return 0;
    }
    int marked = 0;
    for (const net::NeighbourEntry& entry : *last_) {
        if ((entry.state & kLearntStates) == 0 || !IsCandidate(entry, rows) ||
            !ConfirmedSinceSweep(entry)) {
            continue;
        }
        const QString address = AddressText(entry.address);
        const int row = rows.FindResultRow(address);
        if (row >= 0) {
            rows.SetRowMark(row, engine::kMarkArpOnly);
        } else {
            rows.AddResultRow(address, engine::kMarkArpOnly);
        }
        ++marked;
    }
    return marked;
}

}  // namespace vantor::app
