#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QTest>
#include <map>
#include <memory>
#include <vector>

#include "engine/IpAddress.h"
#include "helpers/NbtResponder.h"
#include "helpers/NodeStatusAnswer.h"
#include "helpers/RowsAndDisplay.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/SameSubnet.h"
#include "settings/Global.h"
#include "support/Lab.h"

using namespace vantor;
using hostinfo::MessageAnswer;
using hostinfo::MessageRequest;

namespace {

const QStringList kAllNA = {"N/A", "N/A", "N/A", "N/A"};
const QStringList kAllNS = {"N/S", "N/S", "N/S", "N/S"};

hostinfo::MaskSource FixedMask(const char* dotted) {
    const std::uint32_t mask = net::InetAddr(dotted);
    return [mask] { return std::optional<std::uint32_t>(mask); };
}

QString Padded(const char* text) {
    return QString::fromLatin1(text).leftJustified(15, u' ');
}

class HostInfoPass : public testing::Test {
protected:
    static constexpr int kBulkHosts = 200;

    void SetUp() override {
        settings::OptionsSetting.ScanPort = false;
        nbt = std::make_unique<hostinfo::TNbt>(nullptr, [this](const MessageRequest& request) {
            questions.push_back(request.text);
            return questionAnswer;
        });
        nbt->SetListView(&rows);
        nbt->SetDisplay(&display);
        nbt->SetLocalIP("127.0.0.1");
        nbt->SetOnFinished([this] {
            events
                << QStringLiteral("finished, shown finished %1 times").arg(display.finishedCount);
        });
    }

    // A responder for each address; an answering one tells `name` as its
    // host name, a silent one only records.
    test::NbtResponder& Peer(const QString& address, const char* name = nullptr) {
        auto answer = name == nullptr
                          ? std::vector<std::uint8_t>{}
                          : test::NodeStatusAnswer({{"LABGROUP", 0x00, true}, {name, 0x20}},
                                                   {1, 2, 3, 4, 5, 6});
        auto& peer = peers[address];
        peer = std::make_unique<test::NbtResponder>(address, std::move(answer));
        EXPECT_TRUE(peer->IsBound()) << address.toStdString();
        return *peer;
    }

    std::size_t RequestsTo(const QString& address) { return peers.at(address)->Requests().size(); }

    // Reverse lookups in these tests see only the lab's names: hosts-file
    // names for 127.0.0.2 and 127.0.0.3, and a name server that never
    // answers, so any other address takes a second and gets no name.
    static void SetUpTestSuite() {
        muteNameServer = std::make_unique<net::Socket>(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in dns{};
        dns.sin_family = AF_INET;
        dns.sin_port = htons(53);
        dns.sin_addr.s_addr = net::InetAddr("127.0.0.53");
        ASSERT_EQ(::bind(muteNameServer->Fd(), reinterpret_cast<const sockaddr*>(&dns), sizeof dns),
                  0);
        std::string hosts =
            "127.0.0.1 localhost\n127.0.0.2 peer-two.lab\n127.0.0.3 peer-three.lab\n";
        for (int i = 1; i <= kBulkHosts; ++i) {
            hosts += "127.0.1." + std::to_string(i) + " bulk-" + std::to_string(i) + ".lab\n";
        }
        resolver = std::make_unique<test::ScopedResolverFiles>(
            hosts, "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n");
    }

    static void TearDownTestSuite() {
        resolver.reset();
        muteNameServer.reset();
    }

    void RunPass() {
        nbt->StartHostInfo();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !nbt->IsHostInfoRunning(); }, 10000));
        ASSERT_TRUE(nbt->WaitForHostInfo(std::chrono::seconds(10)));
    }

    static inline std::unique_ptr<net::Socket> muteNameServer;
    static inline std::unique_ptr<test::ScopedResolverFiles> resolver;
    test::MemoryRows rows;
    test::RecordingDisplay display;
    std::map<QString, std::unique_ptr<test::NbtResponder>> peers;
    std::vector<QString> questions;
    MessageAnswer questionAnswer = MessageAnswer::Cancel;
    QStringList events;
    std::unique_ptr<hostinfo::TNbt> nbt;
};

// In the test's own network only loopback is up, so the system mask is the
// loopback's 255.0.0.0 and every 127.x host is in the local subnet.
TEST_F(HostInfoPass, QueriesTheSubnetAndFillsWhatStaysEmpty) {
    Peer("127.0.0.2", "LABPC");
    Peer("127.0.0.3");
    Peer("127.0.0.4");
    rows.AddResultRow("127.0.0.2", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.3", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.4", engine::kMarkNoReply);
    const int kept = rows.AddResultRow("127.0.0.5", engine::kMarkReplied);
    rows.SetCell(kept, engine::kColumnUser, "kept");

    RunPass();

    EXPECT_EQ(rows.InfoCells("127.0.0.2"),
              QStringList({Padded("LABGROUP"), Padded("LABPC"), "N/A", "01-02-03-04-05-06"}));
    EXPECT_EQ(rows.InfoCells("127.0.0.3"), kAllNA);
    EXPECT_EQ(rows.InfoCells("127.0.0.4"), kAllNS);
    EXPECT_EQ(rows.InfoCells("127.0.0.5"), QStringList({"N/A", "N/A", "kept", "N/A"}));
    EXPECT_EQ(RequestsTo("127.0.0.2"), 1u);
    EXPECT_EQ(RequestsTo("127.0.0.3"), 1u);
    EXPECT_EQ(RequestsTo("127.0.0.4"), 0u);
    EXPECT_EQ(display.steps, std::vector<int>({2500, 2500, 2500, 2500}));
    EXPECT_EQ(events, QStringList({"finished, shown finished 0 times"}));
    EXPECT_EQ(display.finishedCount, 1);
}

TEST_F(HostInfoPass, PortScanToFollowLeavesTheScanRunning) {
    settings::OptionsSetting.ScanPort = true;
    rows.AddResultRow("127.0.0.4", engine::kMarkNoReply);
    rows.AddResultRow("127.0.0.6", engine::kMarkNoReply);
    rows.AddResultRow("127.0.0.7", engine::kMarkNoReply);
    RunPass();
    EXPECT_EQ(display.steps, std::vector<int>({3333, 3333, 3333}));
    EXPECT_EQ(display.position, 9999);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(display.finishedCount, 0);
    settings::OptionsSetting.ScanPort = false;
}

TEST_F(HostInfoPass, HostsOutsideTheSubnetGetOnlyTheirNameByLookup) {
    nbt->SetMaskSource(FixedMask("255.255.255.255"));
    Peer("127.0.0.1");
    Peer("127.0.0.2", "LABPC");
    rows.AddResultRow("127.0.0.1", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.2", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.9", engine::kMarkReplied);

    RunPass();

    EXPECT_EQ(RequestsTo("127.0.0.1"), 1u);  // the local address itself
    EXPECT_EQ(RequestsTo("127.0.0.2"), 0u);
    EXPECT_EQ(rows.InfoCells("127.0.0.2"), QStringList({"N/A", "peer-two.lab", "N/A", "N/A"}));
    EXPECT_EQ(rows.InfoCells("127.0.0.9"), QStringList({"N/A", engine::kNoNameText, "N/A", "N/A"}));
}

// The adapter list may be unreadable (no interface, a failing call): the
// pass must still end and hand the scan on.
TEST_F(HostInfoPass, UnreadableAdapterListStillEndsThePass) {
    nbt->SetMaskSource([] { return std::optional<std::uint32_t>(); });
    Peer("127.0.0.2", "LABPC");
    rows.AddResultRow("127.0.0.2", engine::kMarkReplied);

    RunPass();

    EXPECT_EQ(RequestsTo("127.0.0.2"), 0u);
    EXPECT_EQ(rows.InfoCells("127.0.0.2"), QStringList({"N/A", "peer-two.lab", "N/A", "N/A"}));
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(display.finishedCount, 1);
}

TEST_F(HostInfoPass, StopFinishesTheCurrentHostAndSkipsTheRest) {
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        Peer(address);
        rows.AddResultRow(address, engine::kMarkReplied);
    }
    peers.at("127.0.0.2")->onRequest = [this] { nbt->StopHostInfo(); };

    RunPass();

    EXPECT_EQ(RequestsTo("127.0.0.3"), 0u);
    EXPECT_EQ(RequestsTo("127.0.0.4"), 0u);
    EXPECT_EQ(display.steps, std::vector<int>({3333}));
    EXPECT_EQ(rows.InfoCells("127.0.0.4"), kAllNA);
    EXPECT_EQ(events.size(), 1);
}

// A scan started right after a stop: the stopped pass, still in its wait,
// must neither finish into the new scan's rows nor report its end.
TEST_F(HostInfoPass, RestartAfterStopLeavesTheNewScanToTheNewPass) {
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        Peer(address);
        rows.AddResultRow(address, engine::kMarkReplied);
    }
    nbt->StartHostInfo();
    ASSERT_TRUE(QTest::qWaitFor([this] { return RequestsTo("127.0.0.2") == 1; }, 5000));
    nbt->StopHostInfo();
    nbt->StartHostInfo();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !nbt->IsHostInfoRunning(); }, 5000));

    EXPECT_EQ(RequestsTo("127.0.0.2"), 2u);
    EXPECT_EQ(RequestsTo("127.0.0.3"), 1u);
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(display.finishedCount, 1);

    // Stopping a pass that has ended reaches nothing, and the next pass runs whole.
    nbt->StopHostInfo();
    RunPass();
    EXPECT_EQ(RequestsTo("127.0.0.3"), 2u);
    EXPECT_EQ(events.size(), 2);
}

// Nothing routes 10.9.9.x in the test's network, so every send fails.
TEST_F(HostInfoPass, FailedSendAsksWhetherToStop) {
    nbt->SetMaskSource(FixedMask("0.0.0.0"));
    for (const MessageAnswer answer : {MessageAnswer::Ok, MessageAnswer::Cancel}) {
        questions.clear();
        events.clear();
        questionAnswer = answer;
        rows = test::MemoryRows();
        rows.AddResultRow("10.9.9.1", engine::kMarkReplied);
        rows.AddResultRow("10.9.9.2", engine::kMarkReplied);

        RunPass();

        const std::size_t asked = answer == MessageAnswer::Ok ? 1 : 2;
        ASSERT_EQ(questions.size(), asked);
        EXPECT_EQ(questions[0], hostinfo::kSocketErrorQuestion);
        EXPECT_EQ(rows.InfoCells("10.9.9.2"), kAllNA);
        EXPECT_EQ(events.size(), 1);
    }
}

TEST_F(HostInfoPass, RowsRemovedDuringThePassAreNotRead) {
    Peer("127.0.0.2");
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        rows.AddResultRow(address, engine::kMarkReplied);
    }
    peers.at("127.0.0.2")->onRequest = [this] {
        rows.RemoveRow(3);
        rows.RemoveRow(2);
        rows.RemoveRow(1);
    };

    RunPass();

    EXPECT_EQ(rows.RowCount(), 1);
    EXPECT_EQ(rows.InfoCells("127.0.0.2"), kAllNA);
    EXPECT_EQ(display.steps.size(), 4u);
    EXPECT_EQ(events.size(), 1);
}

// A name server that never answers keeps each lookup about a second, long
// after the pass has ended; meanwhile the rows move under it.
TEST_F(HostInfoPass, LateLookupWritesIntoTheRowThatHoldsItsAddress) {
    nbt->SetMaskSource(FixedMask("255.255.255.255"));
    rows.AddResultRow("127.0.0.6", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.7", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.8", engine::kMarkReplied);

    nbt->StartHostInfo();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !nbt->IsHostInfoRunning(); }, 5000));
    ASSERT_EQ(events.size(), 1);
    // Removing 127.0.0.6 shifts 127.0.0.7 to index 0; 127.0.0.8 goes away and
    // comes back at the end with empty cells.
    rows.RemoveRow(2);
    rows.RemoveRow(0);
    rows.AddResultRow("127.0.0.8", engine::kMarkReplied);
    ASSERT_TRUE(nbt->WaitForHostInfo(std::chrono::seconds(10)));

    EXPECT_EQ(rows.RowCount(), 2);
    EXPECT_EQ(rows.InfoCells("127.0.0.7"), QStringList({"N/A", engine::kNoNameText, "N/A", "N/A"}));
    EXPECT_EQ(rows.InfoCells("127.0.0.8"), QStringList({"", engine::kNoNameText, "", ""}));
}

// Lookups beyond the pool's size wait for a free thread instead of starting
// one each, and every one still delivers its own name.
TEST_F(HostInfoPass, LookupPoolStaysWithinItsThreads) {
    std::map<QString, QString> names;
    {
        hostinfo::LookupPool pool(4);
        for (int i = 1; i <= kBulkHosts; ++i) {
            pool.Start(
                QStringLiteral("127.0.1.%1").arg(i),
                [&names](const QString& address, const QString& name) { names[address] = name; });
        }
        ASSERT_TRUE(pool.WaitForDone(std::chrono::seconds(20)));
        EXPECT_LE(pool.ThreadCount(), 4);
    }
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kBulkHosts));
    for (int i = 1; i <= kBulkHosts; ++i) {
        EXPECT_EQ(names[QStringLiteral("127.0.1.%1").arg(i)], QStringLiteral("bulk-%1.lab").arg(i));
    }
}

TEST(SameSubnet, MaskTable) {
    struct Case {
        const char* mask;  // nullptr: the adapter list cannot be read
        const char* local;
        const char* address;
        bool same;
    };
    const Case cases[] = {
        {"255.255.255.0", "192.0.2.10", "192.0.2.200", true},
        {"255.255.255.0", "192.0.2.10", "192.0.3.10", false},
        {"0.0.0.0", "192.0.2.10", "198.51.100.7", true},
        {"255.255.255.255", "192.0.2.10", "192.0.2.10", true},
        {"255.255.255.255", "192.0.2.10", "192.0.2.11", false},
        {"255.255.0.0", "", "255.255.1.1", true},  // no local address reads as 255.255.255.255
        {nullptr, "192.0.2.10", "192.0.2.10", false},
    };
    for (const Case& c : cases) {
        const hostinfo::MaskSource source =
            c.mask != nullptr ? FixedMask(c.mask)
                              : hostinfo::MaskSource([] { return std::optional<std::uint32_t>(); });
        EXPECT_EQ(hostinfo::SameSubnet(c.local, c.address, source), c.same)
            << (c.mask ? c.mask : "unreadable") << " " << c.local << " " << c.address;
    }
}

}  // namespace
