// Which neighbour entries make a host "answers ARP only", over tables given
// by the test: confirmed after the sweep began, with a hardware address, for
// an address the sweep pinged that gave no echo reply.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/neighbour.h>

#include "app/ArpOnlyHosts.h"
#include "app/ResultModel.h"
#include "support/QtPrinters.h"

using vantor::app::ArpOnlyHosts;
using vantor::app::ResultModel;
using vantor::net::NeighbourEntry;
namespace engine = vantor::engine;
using namespace std::chrono_literals;

namespace {

NeighbourEntry Entry(const char* address, std::uint16_t state, std::chrono::milliseconds ago,
                     bool hardware = true) {
    NeighbourEntry entry;
    entry.address = inet_addr(address);
    entry.state = state;
    entry.confirmedAgo = ago;
    if (hardware) {
        entry.hardware = vantor::net::HardwareAddress{0x00, 0x0c, 0x29, 0x00, 0x00, 0x01};
    }
    return entry;
}

bool InLabRange(std::uint32_t networkOrder) {
    const std::uint32_t address = ntohl(networkOrder);
    return address >= ntohl(inet_addr("10.9.0.1")) && address <= ntohl(inet_addr("10.9.0.99"));
}

// Entries confirmed "now" (0 ms ago) count; an hour ago is before the sweep.
TEST(ArpOnlyHostsTest, OnlyEntriesConfirmedSinceTheSweepForSilentScannedAddresses) {
    ArpOnlyHosts::Table table = std::vector<NeighbourEntry>{
        Entry("10.9.0.2", NUD_REACHABLE, 0ms),         // answered ARP: alive
        Entry("10.9.0.3", NUD_STALE, 3600s),           // lingering: not alive
        Entry("10.9.0.4", NUD_REACHABLE, 0ms, false),  // no hardware address
        Entry("10.9.0.5", NUD_REACHABLE, 0ms),         // replied to the echo already
        Entry("10.9.0.6", NUD_FAILED, 0ms),            // the kernel gave up
        Entry("10.9.1.7", NUD_REACHABLE, 0ms),         // not in the scanned range
        Entry("10.9.0.8", NUD_REACHABLE, 0ms),         // listed dead: marked in place
        Entry("10.9.0.9", NUD_PERMANENT, 0ms),         // set by hand, no answer
        Entry("10.9.0.10", NUD_REACHABLE, 3600s),      // confirmed before the sweep
    };
    int staleMarks = 0;
    ArpOnlyHosts hosts([&table] { return table; },
                       [&staleMarks](const NeighbourEntry&) { return ++staleMarks > 0; });
    hosts.BeforeSweep(InLabRange);
    EXPECT_EQ(staleMarks, 4) << "every reachable entry with hardware in the range";

    ResultModel rows;
    rows.AddResultRow("10.9.0.5", engine::kMarkReplied);
    rows.AddResultRow("10.9.0.8", engine::kMarkNoReply);
    EXPECT_FALSE(hosts.StillVerifying(rows));
    EXPECT_EQ(hosts.MarkRows(rows), 2);
    ASSERT_EQ(rows.RowCount(), 3);
    EXPECT_EQ(rows.RowMark(rows.FindResultRow("10.9.0.2")), engine::kMarkArpOnly);
    EXPECT_EQ(rows.RowMark(rows.FindResultRow("10.9.0.8")), engine::kMarkArpOnly);
    EXPECT_EQ(rows.RowMark(rows.FindResultRow("10.9.0.5")), engine::kMarkReplied);
}

TEST(ArpOnlyHostsTest, WaitsWhileASilentAddressIsBeingVerified) {
    ArpOnlyHosts::Table table = std::vector<NeighbourEntry>{Entry("10.9.0.2", NUD_DELAY, 3600s)};
    ArpOnlyHosts hosts([&table] { return table; }, [](const NeighbourEntry&) { return true; });
    hosts.BeforeSweep(InLabRange);
    ResultModel rows;
    EXPECT_TRUE(hosts.StillVerifying(rows));
    rows.AddResultRow("10.9.0.2", engine::kMarkReplied);
    EXPECT_FALSE(hosts.StillVerifying(rows)) << "no wait for a host that replied";
    table = std::vector<NeighbourEntry>{Entry("10.9.0.2", NUD_PROBE, 3600s)};
    ResultModel empty;
    EXPECT_TRUE(hosts.StillVerifying(empty));
    table = std::vector<NeighbourEntry>{Entry("10.9.0.2", NUD_REACHABLE, 0ms)};
    EXPECT_FALSE(hosts.StillVerifying(empty));
    EXPECT_EQ(hosts.MarkRows(empty), 1);
}

// Without the right to set entries back to STALE, an entry the kernel still
// holds as REACHABLE from before the sweep is no answer during it; an
// unreadable table finds nobody.
TEST(ArpOnlyHostsTest, RefusedMarkListsOnlyConfirmationsSinceTheSweepAndUnreadableFindsNone) {
    ArpOnlyHosts::Table table = std::vector<NeighbourEntry>{Entry("10.9.0.2", NUD_REACHABLE, 20s),
                                                            Entry("10.9.0.3", NUD_STALE, 20s),
                                                            Entry("10.9.0.4", NUD_REACHABLE, 0ms)};
    ArpOnlyHosts refused([&table] { return table; }, [](const NeighbourEntry&) { return false; });
    refused.BeforeSweep(InLabRange);
    ResultModel rows;
    EXPECT_FALSE(refused.StillVerifying(rows));
    EXPECT_EQ(refused.MarkRows(rows), 1);
    EXPECT_EQ(rows.RowAddress(0), "10.9.0.4");

    ArpOnlyHosts unreadable([] { return ArpOnlyHosts::Table{}; },
                            [](const NeighbourEntry&) { return true; });
    unreadable.BeforeSweep(InLabRange);
    ResultModel none;
    EXPECT_FALSE(unreadable.StillVerifying(none));
    EXPECT_EQ(unreadable.MarkRows(none), 0);
    EXPECT_EQ(none.RowCount(), 0);
}

}  // namespace
