#include "platform/Adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Sockets.h"
#include "support/Lab.h"
#include "support/VethPair.h"

namespace vantor::platform {
namespace {

using test::Ip;
using test::VethPair;

// Name lookups see only the test's hosts file; nothing answers at this name
// server inside the test's private network namespace.
constexpr const char* kNoNameServer = "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n";

TEST(Adapters, OnlyLoopbackGivesTheLoopbackMask) {
    int error = -1;
    const auto mask = FirstAdapterMask(&error);
    ASSERT_TRUE(mask.has_value()) << "errno " << error;
    EXPECT_EQ(mask->text, "255.0.0.0");
    EXPECT_EQ(mask->networkOrder, net::InetAddr("255.0.0.0"));
    EXPECT_EQ(FirstAdapterAddress(), "");

    // Without an adapter, the host name's address counts even on loopback.
    const std::string host = net::GetHostName();
    test::ScopedResolverFiles files("127.0.1.1 " + host + "\n", kNoNameServer);
    EXPECT_EQ(LocalIPv4().toStdString(), "127.0.1.1");
    files.RewriteHosts("127.0.0.1 localhost\n");
    EXPECT_EQ(LocalIPv4().toStdString(), "");
}

TEST(Adapters, FirstInterfaceThatIsUpAndNotLoopbackCounts) {
    // Created in this order, so the down pair and the address-less peer come
    // before the adapter that counts.
    VethPair down(QStringLiteral("vtdown0"), QStringLiteral("vtdown1"));
    VethPair up(QStringLiteral("vtup0"), QStringLiteral("vtup1"));
    ASSERT_TRUE(down.Created() && up.Created());
    ASSERT_TRUE(Ip("addr add 10.77.0.1/16 dev vtdown0"));
    ASSERT_TRUE(Ip("link set vtup1 up"));
    ASSERT_TRUE(Ip("addr add 10.77.1.1/24 dev vtup0"));
    ASSERT_TRUE(Ip("addr add 10.77.9.1/28 dev vtup0"));
    ASSERT_TRUE(Ip("link set vtup0 up"));

    const auto mask = FirstAdapterMask();
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->text, "255.255.255.0");
    EXPECT_EQ(mask->networkOrder, net::InetAddr("255.255.255.0"));
    EXPECT_EQ(FirstAdapterAddress(), "10.77.1.1");
    // Every address of the interfaces that count, in the kernel's order; the
    // down pair, its address and the address-less peer are left out.
    std::vector<std::string> listed;
    for (const InterfaceAddress& entry : UpInterfaceAddresses()) {
        listed.push_back(QStringLiteral("%1 %2 %3")
                             .arg(entry.name, QString::number(entry.address, 16),
                                  QString::number(entry.mask, 16))
                             .toStdString());
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"vtup0 a4d0101 ffffff00", "vtup0 a4d0901 fffffff0"}));

    const std::string host = net::GetHostName();
    ASSERT_FALSE(host.empty());
    const struct {
        std::string hosts;
        const char* local;
    } cases[] = {
        {"10.9.8.7 " + host + "\n", "10.9.8.7"},    // the address of the host's name
        {"127.0.1.1 " + host + "\n", "10.77.1.1"},  // a loopback name: the adapter's
        {"127.0.0.1 localhost\n", "10.77.1.1"},     // a name without an address
    };
    test::ScopedResolverFiles files("127.0.0.1 localhost\n", kNoNameServer);
    for (const auto& c : cases) {
        files.RewriteHosts(c.hosts);
        EXPECT_EQ(LocalIPv4().toStdString(), c.local) << c.hosts;
    }

    ASSERT_TRUE(Ip("link set vtup0 down"));
    EXPECT_EQ(FirstAdapterMask()->text, "255.0.0.0");
    EXPECT_TRUE(UpInterfaceAddresses().empty());
}

}  // namespace
}  // namespace vantor::platform
