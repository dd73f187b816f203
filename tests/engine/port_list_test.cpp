#include <gtest/gtest.h>

#include <QStringList>

#include "engine/PortList.h"

using vantor::engine::kMaxPortListEntries;
using vantor::engine::ParsePortList;

namespace {

QStringList Numbers(int from, int to) {
    QStringList numbers;
    for (int v = from; v <= to; ++v) {
        numbers.append(QString::number(v));
    }
    return numbers;
}

}  // namespace

TEST(ParsePortList, WrittenForms) {
    struct Case {
        const char* text;
        QStringList ports;
    };
    const Case cases[] = {
        {"21, 22, 23, 24, 25, 79, 80, 110, 119",
         {"21", "22", "23", "24", "25", "79", "80", "110", "119"}},
        {"80-85", Numbers(80, 85)},
        {"85-80", Numbers(80, 85)},
        {"80 - 85", {"80", "85"}},
        {"21,80-", {"21"}},
        {"80-90-100", Numbers(90, 100)},
        {"21,21,22", {"21", "22"}},
        {"080,80", {"080", "80"}},
        {"1-3,2", {"1", "2", "3"}},
        {"080,79-81", {"080", "79", "81"}},
        {"2,1-3", {"2", "1", "3"}},
        {"70000", {"70000"}},
        {"", {}},
        {" ,-- ;x", {}},
        {"-5", {"5"}},
        {"22;23\t24x25", {"22", "23", "24", "25"}},
        // Only ASCII digits make a port.
        {"8\u0661\u06f0,9", {"8", "9"}},
        {"0", {"0"}},
        {"65534-65537", Numbers(65534, 65537)},
        {"5-10,1-3,2-12", Numbers(5, 10) + Numbers(1, 4) + Numbers(11, 12)},
        // Ranges that meet end to end, then one across their seam.
        {"1-3,4-6,2-5", Numbers(1, 6)},
        {"4-6,1-3,2-5", Numbers(4, 6) + Numbers(1, 3)},
        {"1-3,5-6,4,2-7", Numbers(1, 3) + Numbers(5, 6) + QStringList{"4", "7"}},
        {"10-12,7-9,8-13", Numbers(10, 12) + Numbers(7, 9) + QStringList{"13"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePortList(QString::fromUtf8(c.text)), c.ports) << c.text;
    }
}

TEST(ParsePortList, RunsThatDoNotFitThirtyTwoBits) {
    struct Case {
        const char* text;
        QStringList ports;
    };
    const Case cases[] = {
        {"2147483647", {"2147483647"}},
        {"2147483648,22", {"22"}},
        {"99999999999999999999999999999,23", {"23"}},
        {"0000000000000000000080", {"0000000000000000000080"}},
        {"1-2147483648,24", {"24"}},
        {"4294967297-1,25", {"25"}},
        {"2147483646-2147483647", {"2147483646", "2147483647"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParsePortList(QString::fromLatin1(c.text)), c.ports) << c.text;
    }
}

TEST(ParsePortList, ListStopsAtOneEntryPerPortNumber) {
    EXPECT_EQ(ParsePortList("0-65535"), Numbers(0, 65535));

    const QStringList huge = ParsePortList("7,1-2147483647,9");
    ASSERT_EQ(huge.size(), kMaxPortListEntries);
    EXPECT_EQ(huge.first(), "7");
    EXPECT_EQ(huge[1], "1");
    EXPECT_EQ(huge[7], "8");  // 7 is taken already
    EXPECT_EQ(huge.last(), "65536");

    EXPECT_EQ(ParsePortList("0-2147483647,1-2147483647,5").size(), kMaxPortListEntries);
}

TEST(ParsePortList, RepeatedRangesAddNothingNew) {
    QString repeated;
    for (int i = 0; i < 20000; ++i) {
        repeated += QStringLiteral("60000-0,");
    }
    EXPECT_EQ(ParsePortList(repeated + "60001"), Numbers(0, 60001));
}

TEST(ParsePortList, ManyDistinctSinglesAreKeptUpToTheLimit) {
    QString text;
    for (int i = 0; i < kMaxPortListEntries + 10; ++i) {
        text += QStringLiteral("0%1,").arg(i);  // leading zero: distinct texts, no range
    }
    const QStringList ports = ParsePortList(text);
    ASSERT_EQ(ports.size(), kMaxPortListEntries);
    EXPECT_EQ(ports.first(), "00");
    EXPECT_EQ(ports.last(), QStringLiteral("0%1").arg(kMaxPortListEntries - 1));
}
