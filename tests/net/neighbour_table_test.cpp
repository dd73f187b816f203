// The kernel's neighbour table over netlink, in the test's own namespace:
// entries the test puts there with `ip neigh`, read back and set to STALE.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <net/if.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/NeighbourTable.h"

using vantor::net::NeighbourEntry;

namespace {

void Shell(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::optional<NeighbourEntry> Find(const char* address) {
    const auto table = vantor::net::ReadNeighbourTable();
    if (!table) {
        return std::nullopt;
    }
    const std::uint32_t wanted = inet_addr(address);
    const auto found =
        std::find_if(table->begin(), table->end(),
                     [wanted](const NeighbourEntry& e) { return e.address == wanted; });
    return found == table->end() ? std::nullopt : std::optional(*found);
}

class NeighbourTableTest : public testing::Test {
protected:
    void SetUp() override {
        Shell("ip link add nbrtest0 type veth peer name nbrtest1");
        Shell("ip addr add 10.250.0.1/24 dev nbrtest0 && ip link set nbrtest0 up");
    }
    void TearDown() override { (void)std::system("ip link del nbrtest0"); }
};

TEST_F(NeighbourTableTest, ReadsAddressHardwareStateAndConfirmation) {
    Shell("ip neigh add 10.250.0.7 lladdr 00:0c:29:3a:5b:7c dev nbrtest0 nud reachable");
    Shell("ip neigh add 10.250.0.8 dev nbrtest0 nud incomplete || true");
    const auto entry = Find("10.250.0.7");
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->hardware);
    EXPECT_EQ(vantor::net::FormatHardwareAddress(*entry->hardware), "00-0C-29-3A-5B-7C");
    EXPECT_TRUE(entry->IsReachable());
    EXPECT_FALSE(entry->IsBeingVerified());
    EXPECT_EQ(entry->interfaceIndex, static_cast<int>(if_nametoindex("nbrtest0")));
    ASSERT_TRUE(entry->confirmedAgo);
    EXPECT_LT(entry->confirmedAgo->count(), 60000);
    const auto pending = Find("10.250.0.8");
    if (pending) {
        EXPECT_FALSE(pending->hardware) << "no hardware address before ARP answers";
    }
}

// The age the kernel gives, in its own clock ticks, against the time that
// passed here: the entry is confirmed when it is added.
TEST_F(NeighbourTableTest, ConfirmationAgeMatchesTheTimeThatPassed) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point beforeAdd = Clock::now();
    Shell("ip neigh add 10.250.0.6 lladdr 00:0c:29:00:00:06 dev nbrtest0 nud reachable");
    const Clock::time_point added = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const Clock::time_point beforeRead = Clock::now();
    const auto entry = Find("10.250.0.6");
    const Clock::time_point afterRead = Clock::now();
    ASSERT_TRUE(entry && entry->confirmedAgo);
    const auto ms = [](Clock::duration span) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    };
    // A tick is 10 ms; the bounds allow for one either way.
    constexpr std::int64_t kTickMs = 10;
    EXPECT_GE(entry->confirmedAgo->count() + kTickMs, ms(beforeRead - added));
    EXPECT_LE(entry->confirmedAgo->count(), ms(afterRead - beforeAdd) + kTickMs);
}

TEST_F(NeighbourTableTest, MarkStaleAsksTheKernelToConfirmAgain) {
    Shell("ip neigh add 10.250.0.9 lladdr 00:0c:29:00:00:09 dev nbrtest0 nud reachable");
    const auto before = Find("10.250.0.9");
    ASSERT_TRUE(before && before->IsReachable());
    EXPECT_TRUE(vantor::net::MarkNeighbourStale(*before));
    const auto after = Find("10.250.0.9");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, NUD_STALE);
    EXPECT_EQ(after->hardware, before->hardware);

    NeighbourEntry withoutHardware = *before;
    withoutHardware.hardware.reset();
    EXPECT_FALSE(vantor::net::MarkNeighbourStale(withoutHardware));
}

TEST(HardwareAddressTextTest, UpperCaseWithDashes) {
    EXPECT_EQ(vantor::net::FormatHardwareAddress({0x00, 0x0c, 0x29, 0xab, 0xcd, 0xef}),
              "00-0C-29-AB-CD-EF");
    EXPECT_EQ(vantor::net::FormatHardwareAddress({}), "00-00-00-00-00-00");
}

TEST(HardwareAddressTextTest, ReadBackOnlyAsSixPairsOfHexDigits) {
    EXPECT_EQ(vantor::net::ParseHardwareAddress("00-0c-29-AB-cd-EF"),
              vantor::net::HardwareAddress({0x00, 0x0c, 0x29, 0xab, 0xcd, 0xef}));
    for (const char* bad : {"", "00-0C-29-AB-CD", "00-0C-29-AB-CD-EF-01", "0-0C-29-AB-CD-EF0",
                            "00:0C:29:AB:CD:EF", "N/A", "0x-0C-29-AB-CD-EF"}) {
        EXPECT_FALSE(vantor::net::ParseHardwareAddress(QString::fromLatin1(bad))) << bad;
    }
}

}  // namespace
