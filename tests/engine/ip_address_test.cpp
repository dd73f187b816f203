#include <gtest/gtest.h>

#include <QLocale>
#include <stdexcept>

#include "engine/IpAddress.h"
#include "support/Lab.h"

using namespace vantor::engine;

TEST(IpAddress, RoundTripsAndLimits) {
    EXPECT_EQ(IPToInt("192.168.1.10"), 192u * 16777216u + 168u * 65536u + 1u * 256u + 10u);
    EXPECT_EQ(IntToIP(IPToInt("192.168.1.10")), "192.168.1.10");
    EXPECT_EQ(IntToIP(0), "0.0.0.0");
    EXPECT_EQ(IntToIP(0xFFFFFFFFu), "255.255.255.255");
    EXPECT_EQ(IPToInt("10.0.0.256"), IPToInt("10.0.1.0"));
}

TEST(IpAddress, IPToIntRejectsWhatIsNotAnAddress) {
    for (const char* bad : {"1.2.3", "a.b.c.d", "1..3.4", "", "1.2.3.4x"}) {
        EXPECT_THROW(IPToInt(bad), std::invalid_argument) << bad;
    }
}

TEST(IpAddress, SortKeyTable) {
    struct Case {
        const char* text;
        const char* key;
    };
    const Case cases[] = {
        {"10.0.0.9", " 10.  0.  0.  9"},
        {"10.0.0.10", " 10.  0.  0. 10"},
        {"  192.168.1.1 \t", "192.168.  1.  1"},
        {"1.2", "  1.  2.  0.  0"},
        {"1.2.3.4.5", "  1.  2.  3.  4"},
        {"", "  0.  0.  0.  0"},
        {"1.2.3.400", ""},
        {"a.b.c.d", ""},
        {"1..3.4", ""},
        {"1.2.3.-1", "  1.  2.  3.255"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IPSortKey(c.text), QString::fromLatin1(c.key)) << c.text;
    }
}

TEST(IpAddress, ReverseLookupNamesWhatTheHostsFileNames) {
    // The test's own hosts file, and a name server address where nothing
    // answers inside the test's private network namespace.
    const vantor::test::ScopedResolverFiles files(
        "127.0.0.1 localhost\n127.0.0.9 pinned-nine.lab nine\n",
        "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n");
    const struct {
        const char* address;
        QString name;
    } cases[] = {
        {"127.0.0.9", "pinned-nine.lab"},
        {"127.0.0.1", "localhost"},
        {"127.0.0.10", kNoNameText},
        {"192.0.2.1", kNoNameText},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookUpHostName(c.address).toStdString(), c.name.toStdString()) << c.address;
    }
    EXPECT_EQ(kNoNameText, QString::fromUtf8("[\xE4\xB8\x8D\xE7\x9F\xA5]"));
}

TEST(RangeTooLarge, CapIsOneMebiAddressInEitherOrder) {
    using vantor::engine::RangeTooLarge;
    const struct {
        std::uint32_t first, last;
        bool refused;
    } cases[] = {
        {0x0A000000, 0x0A0FFFFF, false},  // 10.0.0.0 - 10.15.255.255: exactly 2^20
        {0x0A0FFFFF, 0x0A000000, false}, {0x0A000000, 0x0A100000, true},  // one more
        {0x0A100000, 0x0A000000, true},  {0x7F000001, 0x7F000001, false},
        {0x00000000, 0xFFFFFFFF, true},  // 2^32 addresses: no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RangeTooLarge(c.first, c.last).has_value(), c.refused)
            << c.first << " " << c.last;
    }
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(RangeTooLarge(0, 0xFFFFFFFF).value_or(""),
              "The range 0.0.0.0 - 255.255.255.255 holds 4,294,967,296 addresses; a scan takes "
              "at most 1,048,576 (a /12). Choose a smaller range.");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(RangeTooLarge(0, 0xFFFFFFFF).value_or("").contains("4.294.967.296"));
    QLocale::setDefault(before);
}
