// What counts as the same targets, and what changed between two scans.

#include <gtest/gtest.h>

#include "helpers/HistoryFixture.h"
#include "history/Changes.h"
#include "history/TargetKey.h"

namespace vantor::history {
namespace {

using test::MakeScan;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

TEST(TargetKeyTest, SameSetOfScannedAddressesGivesTheSameKey) {
    const QString block = TargetKey({{Ip(10, 0, 0, 1), Ip(10, 0, 1, 254)}});
    const struct {
        const char* name;
        std::vector<AddressRange> ranges;
        bool same;
    } cases[] = {
        {"with the passed-over ends", {{Ip(10, 0, 0, 0), Ip(10, 0, 1, 255)}}, true},
        {"as two blocks out of order",
         {{Ip(10, 0, 1, 1), Ip(10, 0, 1, 254)}, {Ip(10, 0, 0, 1), Ip(10, 0, 0, 254)}},
         true},
        {"overlapping and reversed",
         {{Ip(10, 0, 1, 254), Ip(10, 0, 0, 100)}, {Ip(10, 0, 0, 1), Ip(10, 0, 0, 200)}},
         true},
        {"one address fewer", {{Ip(10, 0, 0, 1), Ip(10, 0, 1, 253)}}, false},
        {"a hole inside",
         {{Ip(10, 0, 0, 1), Ip(10, 0, 0, 99)}, {Ip(10, 0, 0, 101), Ip(10, 0, 1, 254)}},
         false},
        {"another block", {{Ip(10, 0, 2, 1), Ip(10, 0, 3, 254)}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetKey(c.ranges) == block, c.same) << c.name;
    }
}

TEST(ChangesTest, NewGoneAndChangedAgainstTheBaseline) {
    const ScanRecord before =
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true, "stays", "00-00-00-00-00-01"},
                                       {"10.0.0.2", true, "leaves"},
                                       {"10.0.0.3", false},
                                       {"10.0.0.4", true, "old-name", "00-00-00-00-00-04"},
                                       {"10.0.0.5", true, "N/A"},
                                       {"10.0.0.6", true, "named", "00-00-00-00-00-06"}});
    const ScanRecord now =
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true, "stays", "00-00-00-00-00-01"},
                                       {"10.0.0.2", false},
                                       {"10.0.0.3", true, "arrives"},
                                       {"10.0.0.4", true, "new-name", "00-00-00-00-00-44"},
                                       {"10.0.0.5", true, "now-named"},
                                       {"10.0.0.6", true, "[不知]", "N/A"},
                                       {"10.0.0.7", true}});
    const ScanChanges changes = Compare(&before, now);
    EXPECT_TRUE(changes.hasBaseline);
    std::vector<std::uint32_t> added;
    for (const SavedHost& host : changes.added) {
        added.push_back(host.address);
    }
    EXPECT_EQ(added, (std::vector<std::uint32_t>{Ip(10, 0, 0, 3), Ip(10, 0, 0, 7)}));
    ASSERT_EQ(changes.gone.size(), 1u);
    EXPECT_EQ(changes.gone[0].address, Ip(10, 0, 0, 2));
    EXPECT_EQ(changes.gone[0].hostName, QStringLiteral("leaves"));  // the last known cells
    // A name only changes between two real names; N/A and the no-name text are no change.
    ASSERT_EQ(changes.changed.size(), 1u);
    EXPECT_EQ(changes.changed[0].now.address, Ip(10, 0, 0, 4));
    EXPECT_TRUE(changes.changed[0].hostNameChanged);
    EXPECT_TRUE(changes.changed[0].hardwareChanged);
}

TEST(ChangesTest, StoppedScanReportsNothingGoneAndFirstScanAllNew) {
    const ScanRecord before =
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}, {"10.0.0.2", true}});
    const ScanRecord stopped = MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}}, true);
    EXPECT_TRUE(Compare(&before, stopped).gone.empty());
    const ScanChanges first = Compare(nullptr, before);
    EXPECT_FALSE(first.hasBaseline);
    EXPECT_EQ(first.added.size(), 2u);
    EXPECT_TRUE(first.gone.empty());
}

}  // namespace
}  // namespace vantor::history
