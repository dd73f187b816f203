#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "helpers/NodeStatusAnswer.h"
#include "helpers/RowsAndDisplay.h"
#include "hostinfo/NodeStatus.h"

using namespace vantor;
using test::NameEntry;
using test::NodeStatusAnswer;

namespace {

const test::Mac kMac = {0x00, 0x0C, 0x29, 0x3A, 0x5B, 0x7C};
const QString kHost = QStringLiteral("10.1.1.5");

// The usual table of a workstation with a logged-on user.
const std::vector<NameEntry> kWorkstation = {
    {"PC01", 0x00, false}, {"WORKGROUP", 0x00, true}, {"PC01", 0x20, false},
    {"PC01", 0x03, false}, {"ALICE", 0x03, false},
};

QString Padded(const char* text) {
    return QString::fromLatin1(text).leftJustified(15, u' ');
}

// A datagram that ends right where an unreadable page begins: a read one byte
// past its end faults in every build, not only under a sanitizer.
class FencedDatagram {
public:
    explicit FencedDatagram(const std::vector<std::uint8_t>& bytes) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t dataPages = (bytes.size() + page - 1) / page;
        length_ = (dataPages + 1) * page;
        void* mapped =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<std::uint8_t*>(mapped);
        std::uint8_t* fence = base_ + dataPages * page;
        if (mprotect(fence, page, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
        std::uint8_t* start = fence - bytes.size();
        std::copy(bytes.begin(), bytes.end(), start);
        bytes_ = std::span<const std::uint8_t>(start, bytes.size());
    }
    ~FencedDatagram() { munmap(base_, length_); }
    FencedDatagram(const FencedDatagram&) = delete;
    FencedDatagram& operator=(const FencedDatagram&) = delete;

    [[nodiscard]] std::span<const std::uint8_t> Bytes() const { return bytes_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t length_ = 0;
    std::span<const std::uint8_t> bytes_;
};

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> WithByte(std::vector<std::uint8_t> bytes, std::size_t at,
                                   std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
    QStringList cells;  // columns 1..4 after parsing into an empty row
};

// Entries start right after N; entry k begins at kFirstEntry + 18 k.
constexpr std::size_t kFirstEntry = test::kNameCountOffsetInAnswer + 1;

std::vector<Case> Cases() {
    const auto full = NodeStatusAnswer(kWorkstation, kMac);
    const std::size_t macAt = kFirstEntry + 18 * kWorkstation.size();
    return {
        {"usual table, last user wins",
         full,
         {Padded("WORKGROUP"), Padded("PC01"), Padded("ALICE"), "00-0C-29-3A-5B-7C"}},
        {"no group name with suffix 00",
         NodeStatusAnswer({{"PC02", 0x20, false}, {"TEAM", 0x1E, true}}, kMac),
         {"", Padded("PC02"), "", "00-0C-29-3A-5B-7C"}},
        {"suffixes under the wrong kind are ignored",
         NodeStatusAnswer({{"G20", 0x20, true}, {"G03", 0x03, true}, {"U00", 0x00, false}}, kMac),
         {"", "", "", "00-0C-29-3A-5B-7C"}},
        {"last host name wins",
         NodeStatusAnswer({{"FIRST", 0x20, false}, {"SECOND", 0x20, false}}, kMac),
         {"", Padded("SECOND"), "", "00-0C-29-3A-5B-7C"}},
        {"control and high bytes",
         NodeStatusAnswer({{std::string("A\x01\x1F"
                                        "B\x7F\x85\xC9",
                                        7),
                            0x20, false}},
                          kMac),
         // Only bytes up to 0x20 become blanks.
         {"", QStringLiteral("A  B\u007F\u0085\u00C9").leftJustified(15, u' '), "",
          "00-0C-29-3A-5B-7C"}},
        {"no names: nothing, not even the MAC", NodeStatusAnswer({}, kMac), {"", "", "", ""}},
        {"no type/class pattern", WithByte(full, 47, 0x20), {"", "", "", ""}},
        {"pattern only at offset 0",
         {0x21, 0x00, 0x01, 0,   0,   0,   0,   0,   0,    1,    'X',  'X', 'X', 'X', 'X', 'X', 'X',
          'X',  'X',  'X',  'X', 'X', 'X', 'X', 'X', 0x20, 0x04, 0x00, 1,   2,   3,   4,   5,   6},
         {"", "", "", ""}},
        {"ends before the name count",
         Truncated(full, test::kNameCountOffsetInAnswer),
         {"", "", "", ""}},
        {"ends right after the name count",
         Truncated(full, test::kNameCountOffsetInAnswer + 1),
         {"", "", "", ""}},
        {"ends inside the third entry",
         Truncated(full, kFirstEntry + 18 * 2 + 7),
         {Padded("WORKGROUP"), "", "", ""}},
        {"ends inside the MAC",
         Truncated(full, macAt + 4),
         {Padded("WORKGROUP"), Padded("PC01"), Padded("ALICE"), ""}},
        {"ends right after the MAC",
         Truncated(full, macAt + 6),
         {Padded("WORKGROUP"), Padded("PC01"), Padded("ALICE"), "00-0C-29-3A-5B-7C"}},
        {"announces more names than it holds",
         NodeStatusAnswer({{"ONLY", 0x20, false}}, kMac, 255, 0),
         {"", Padded("ONLY"), "", ""}},
        {"announces fewer names: the rest is not read",
         NodeStatusAnswer({{"PC03", 0x20, false}, {"BOB", 0x03, false}}, kMac, 1),
         // The MAC is read where one entry ends: "BOB" + blanks.
         {"", Padded("PC03"), "", "42-4F-42-20-20-20"}},
        {"empty datagram", {}, {"", "", "", ""}},
    };
}

TEST(ParseAnswer, DatagramTable) {
    for (const Case& c : Cases()) {
        test::MemoryRows rows;
        rows.AddResultRow(QStringLiteral("10.1.1.4"), engine::kMarkReplied);
        rows.AddResultRow(kHost, engine::kMarkReplied);
        const FencedDatagram datagram(c.datagram);
        hostinfo::ParseAnswer(rows, datagram.Bytes(), kHost);
        EXPECT_EQ(rows.InfoCells(kHost), c.cells) << c.what;
        EXPECT_EQ(rows.InfoCells("10.1.1.4"), QStringList({"", "", "", ""})) << c.what;
        if (c.cells == QStringList({"", "", "", ""})) {
            EXPECT_TRUE(rows.Writes().isEmpty()) << c.what;
        }
    }
}

TEST(ParseAnswer, FillsOnlyTheFirstRowOfItsSender) {
    test::MemoryRows rows;
    rows.AddResultRow(kHost, engine::kMarkReplied);
    rows.AddResultRow(kHost, engine::kMarkReplied);
    hostinfo::ParseAnswer(rows, NodeStatusAnswer(kWorkstation, kMac), kHost);
    EXPECT_EQ(rows.GetCell(0, engine::kColumnHostName), Padded("PC01"));
    EXPECT_EQ(rows.GetCell(1, engine::kColumnHostName), "");

    hostinfo::ParseAnswer(rows, NodeStatusAnswer(kWorkstation, kMac), "10.1.1.50");
    hostinfo::ParseAnswer(rows, NodeStatusAnswer(kWorkstation, kMac), "10.1.1.5 ");
    EXPECT_EQ(rows.Writes().size(), 4);
}

TEST(NodeStatusRequest, IsTheWildcardQuery) {
    const auto& r = hostinfo::NodeStatusRequest;
    ASSERT_EQ(r.size(), 50u);
    const std::vector<std::uint8_t> header(r.begin(), r.begin() + 13);
    EXPECT_EQ(header, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x20}));
    EXPECT_EQ(std::string(r.begin() + 13, r.begin() + 45), "CK" + std::string(30, 'A'));
    const std::vector<std::uint8_t> tail(r.begin() + 45, r.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x00, 0x00, 0x21, 0x00, 0x01}));
}

TEST(NodeStatusFormat, AddressAndMac) {
    const std::uint8_t address[4] = {192, 0, 2, 255};
    std::uint32_t networkOrder = 0;
    std::memcpy(&networkOrder, address, 4);
    EXPECT_EQ(hostinfo::FormatSenderAddress(networkOrder), "192.0.2.255");
    const std::array<std::uint8_t, 6> mac = {0xAB, 0x00, 0x0F, 0xF0, 0x7C, 0xFF};
    EXPECT_EQ(hostinfo::FormatMac(mac), "AB-00-0F-F0-7C-FF");
}

}  // namespace
