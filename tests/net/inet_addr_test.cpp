#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/Sockets.h"

namespace vantor::net {
namespace {

struct InetAddrCase {
    std::string text;
    std::uint32_t expected;  // host order; converted before comparing
};

TEST(InetAddr, ConvertsDottedTextAndRefusesEverythingElse) {
    const InetAddrCase cases[] = {
        {"192.168.1.20", 0xC0A80114u},
        {"0.0.0.0", 0u},
        {"127.0.0.1", 0x7F000001u},
        {"10.0.0.1\rgarbage after the carriage return", 0x0A000001u},
        {"10.0.0.1\r", 0x0A000001u},
        // The broadcast address and "no address" are the same value.
        {"255.255.255.255", kInaddrNone},
        {"", kInaddrNone},
        {"localhost", kInaddrNone},
        {"1.2.3.4.5", kInaddrNone},
        {"256.1.1.1", kInaddrNone},
        {"1.2.3.x", kInaddrNone},
        {"\r1.2.3.4", kInaddrNone},
        {"-1.2.3.4", kInaddrNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InetAddr(c.text), htonl(c.expected)) << "text: " << c.text;
    }
}

TEST(InetNtoa, WritesDottedTextOfANetworkOrderAddress) {
    EXPECT_EQ(InetNtoa(htonl(0xC0A80114u)), "192.168.1.20");
    EXPECT_EQ(InetNtoa(kInaddrNone), "255.255.255.255");
    EXPECT_EQ(InetNtoa(InetAddr("10.9.8.7")), "10.9.8.7");
}

}  // namespace
}  // namespace vantor::net
