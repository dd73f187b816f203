// What counts as the same targets, and what changed between two scans.

#include <gtest/gtest.h>

#include "helpers/HistoryFixture.h"
#include "history/Changes.h"
#include "history/CompactHosts.h"
#include "history/TargetKey.h"

namespace vantor::history {
namespace {

using test::HostLine;
using test::MakeScan;

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

// Each address of first..last as a range of its own, as a list of addresses gives them.
std::vector<AddressRange> OneByOne(std::uint32_t first, std::uint32_t last) {
    std::vector<AddressRange> singles;
    for (std::uint32_t address = first; address <= last; ++address) {
        singles.emplace_back(address, address);
    }
    return singles;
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
        {"as two touching ranges",
         {{Ip(10, 0, 0, 1), Ip(10, 0, 0, 10)}, {Ip(10, 0, 0, 11), Ip(10, 0, 1, 254)}},
         true},
        {"as a list of consecutive addresses", OneByOne(Ip(10, 0, 0, 1), Ip(10, 0, 1, 254)), true},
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

// The hardware address saved with each host is what the comparison uses when
// both scans have it; the MAC cells only for scans saved without one.
TEST(ChangesTest, NamesAndHardwareAddressesCompareWithoutRegardToCase) {
    const struct {
        const char* name;
        HostLine before, now;
        const char* hwBefore;
        const char* hwNow;
        bool nameChanged, hardwareChanged;
    } cases[] = {
        {"a name in other case",
         {"10.0.0.1", true, "NAS"},
         {"10.0.0.1", true, "nas"},
         "",
         "",
         false,
         false},
        {"MAC cells in other case",
         {"10.0.0.1", true, "", "00-0c-29-ab-cd-ef"},
         {"10.0.0.1", true, "", "00-0C-29-AB-CD-EF"},
         "",
         "",
         false,
         false},
        {"another name",
         {"10.0.0.1", true, "NAS"},
         {"10.0.0.1", true, "NAS2"},
         "",
         "",
         true,
         false},
        {"the saved addresses differ, the cells not",
         {"10.0.0.1", true, "", "00-0C-29-00-00-01"},
         {"10.0.0.1", true, "", "00-0C-29-00-00-01"},
         "00-0C-29-00-00-01",
         "00-0C-29-00-00-02",
         false,
         true},
        {"the saved addresses agree, the cells not",
         {"10.0.0.1", true, "", "00-0C-29-00-00-01"},
         {"10.0.0.1", true, "", "00-0C-29-00-00-02"},
         "00-0C-29-00-00-09",
         "00-0C-29-00-00-09",
         false,
         false},
        {"no address before, Samba's zeros in its cell",
         {"10.0.0.1", true, "", "00-00-00-00-00-00"},
         {"10.0.0.1", true, "", "00-0C-29-00-00-01"},
         "",
         "00-0C-29-00-00-01",
         false,
         false},
    };
    for (const auto& c : cases) {
        ScanRecord before = MakeScan(QStringLiteral("k"), {c.before});
        ScanRecord now = MakeScan(QStringLiteral("k"), {c.now});
        before.hosts[0].hwAddress = QString::fromLatin1(c.hwBefore);
        now.hosts[0].hwAddress = QString::fromLatin1(c.hwNow);
        const ScanChanges changes = Compare(&before, now);
        const bool changed = c.nameChanged || c.hardwareChanged;
        EXPECT_EQ(changes.changed.size(), changed ? 1u : 0u) << c.name;
        if (changed && changes.changed.size() == 1u) {
            EXPECT_EQ(changes.changed[0].hostNameChanged, c.nameChanged) << c.name;
            EXPECT_EQ(changes.changed[0].hardwareChanged, c.hardwareChanged) << c.name;
        }
    }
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

// A baseline held compactly gives back every host whole, whether its texts
// are those of the host before it, differ, or come back after others.
TEST(CompactHostsTest, EveryHostReadsBackWhole) {
    ScanRecord scan =
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true},
                                       {"10.0.0.2", true},
                                       {"10.0.0.3", true, "named", "00-00-00-00-00-03"},
                                       {"10.0.0.4", true, "named", "00-00-00-00-00-04"},
                                       {"10.0.0.5", false},
                                       {"10.0.0.6", true},
                                       {"10.0.0.7", true}});
    scan.hosts[6].ports = QStringLiteral("22");
    const CompactScan compact = CompactOf(scan);
    ASSERT_EQ(compact.hosts.Size(), scan.hosts.size());
    const auto fields = [](const SavedHost& h) {
        return QStringList{QString::number(h.address),
                           QString::number(h.answered),
                           h.answer,
                           h.workgroup,
                           h.hostName,
                           h.user,
                           h.mac,
                           h.ports,
                           h.hwAddress,
                           h.vendor};
    };
    for (std::size_t i = 0; i < scan.hosts.size(); ++i) {
        EXPECT_EQ(fields(compact.hosts.At(i)), fields(scan.hosts[i])) << i;
    }
}

}  // namespace
}  // namespace vantor::history
