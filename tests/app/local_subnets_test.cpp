// The machine's subnets as scan ranges: the block an interface's address and
// mask give, its hosts, and the /16 a wider subnet is narrowed to.

#include "app/LocalSubnets.h"

#include <gtest/gtest.h>

#include "engine/IpAddress.h"
#include "support/QtPrinters.h"

namespace vantor::app {
namespace {

TEST(LocalSubnets, BlockHostsAndNarrowingTable) {
    const struct {
        const char* address;
        const char* mask;
        const char* label;
        const char* scanned;
        const char* first;
        const char* last;
    } cases[] = {
        {"192.168.1.77", "255.255.255.0", "eth0 192.168.1.0/24", "192.168.1.0/24", "192.168.1.1",
         "192.168.1.254"},
        {"10.1.2.6", "255.255.255.252", "eth0 10.1.2.4/30", "10.1.2.4/30", "10.1.2.5", "10.1.2.6"},
        // Point-to-point blocks have no network or broadcast address to leave out.
        {"10.1.2.7", "255.255.255.254", "eth0 10.1.2.6/31", "10.1.2.6/31", "10.1.2.6", "10.1.2.7"},
        {"10.1.2.7", "255.255.255.255", "eth0 10.1.2.7/32", "10.1.2.7/32", "10.1.2.7", "10.1.2.7"},
        {"172.20.30.40", "255.255.0.0", "eth0 172.20.0.0/16", "172.20.0.0/16", "172.20.0.1",
         "172.20.255.254"},
        // Wider than a /16: the /16 around the machine's own address.
        {"172.21.30.40", "255.254.0.0", "eth0 172.20.0.0/15", "172.21.0.0/16", "172.21.0.1",
         "172.21.255.254"},
        {"10.200.3.4", "255.0.0.0", "eth0 10.0.0.0/8", "10.200.0.0/16", "10.200.0.1",
         "10.200.255.254"},
    };
    for (const auto& c : cases) {
        const platform::InterfaceAddress address{QStringLiteral("eth0"),
                                                 engine::IPToInt(QString::fromLatin1(c.address)),
                                                 engine::IPToInt(QString::fromLatin1(c.mask))};
        const LocalSubnet subnet = LocalSubnetOf(address);
        EXPECT_EQ(subnet.Label(), c.label) << c.address;
        EXPECT_EQ(subnet.ScannedText(), c.scanned) << c.address;
        EXPECT_EQ(engine::IntToIP(subnet.first), c.first) << c.address;
        EXPECT_EQ(engine::IntToIP(subnet.last), c.last) << c.address;
        EXPECT_EQ(subnet.Narrowed(), subnet.SubnetText() != c.scanned) << c.address;
    }
    const LocalSubnet wide = LocalSubnetOf(
        {QStringLiteral("wan0"), engine::IPToInt("10.200.3.4"), engine::IPToInt("255.0.0.0")});
    EXPECT_EQ(wide.NarrowingNote(),
              "wan0 10.0.0.0/8 is wider than a /16: scanning 10.200.0.0/16, around this "
              "machine's 10.200.3.4");
}

}  // namespace
}  // namespace vantor::app
