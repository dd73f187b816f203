#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "app/ResultModel.h"
#include "engine/IpAddress.h"
#include "helpers/NbtResponder.h"
#include "helpers/NodeStatusAnswer.h"
#include "helpers/RowsAndDisplay.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/SameSubnet.h"
#include "settings/Global.h"
#include "support/DelayingDns.h"
#include "support/Lab.h"

using namespace vantor;
using hostinfo::MessageAnswer;
using hostinfo::MessageRequest;
using namespace std::chrono_literals;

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
            writesAtFinish = rows.Writes().size();
            for (int row = 0; row < rows.RowCount(); ++row) {
                atFinish[rows.RowAddress(row)] = rows.InfoCells(rows.RowAddress(row));
            }
        });
    }

    // A responder for each address; an answering one tells `name` as its
    // host name, a silent one only records.
    test::NbtResponder& Peer(const QString& address, const char* name = nullptr,
                             std::chrono::milliseconds delay = 0ms) {
        auto answer = name == nullptr ? std::vector<std::uint8_t>{} : Answer(name);
        auto& peer = peers[address];
        peer = std::make_unique<test::NbtResponder>(address, std::move(answer));
        EXPECT_TRUE(peer->IsBound()) << address.toStdString();
        peer->answerDelay = delay;
        return *peer;
    }

    static std::vector<std::uint8_t> Answer(const char* name) {
        return test::NodeStatusAnswer({{"LABGROUP", 0x00, true}, {name, 0x20}}, {1, 2, 3, 4, 5, 6});
    }

    static QStringList Named(const char* name) {
        return {Padded("LABGROUP"), Padded(name), "N/A", "01-02-03-04-05-06"};
    }

    std::size_t RequestsTo(const QString& address) { return peers.at(address)->Requests().size(); }

    // Reverse lookups in these tests see only the lab's names: hosts-file
    // names for 127.0.0.2 and 127.0.0.3, and a slow name server that knows
    // 127.0.0.6 to 127.0.0.8 and 127.0.0.10 and no other address.
    static void SetUpTestSuite() {
        nameServer = std::make_unique<test::DelayingDns>(
            "127.0.0.53", std::map<std::string, test::DelayingDns::Answer>{
                              {"127.0.0.6", {"far-six.lab", 300ms}},
                              {"127.0.0.7", {"far-seven.lab", 450ms}},
                              {"127.0.0.8", {"far-eight.lab", 800ms}},
                              {"127.0.0.10", {"too-late.lab", 700ms}},
                          });
        ASSERT_TRUE(nameServer->IsBound());
        std::string hosts =
            "127.0.0.1 localhost\n127.0.0.2 peer-two.lab\n127.0.0.3 peer-three.lab\n";
        for (int i = 1; i <= kBulkHosts; ++i) {
            hosts += "127.0.1." + std::to_string(i) + " bulk-" + std::to_string(i) + ".lab\n";
        }
        resolver = std::make_unique<test::ScopedResolverFiles>(
            hosts, "nameserver 127.0.0.53\noptions timeout:3 attempts:1\n");
    }

    static void TearDownTestSuite() {
        resolver.reset();
        nameServer.reset();
    }

    void RunPass() {
        nbt->StartHostInfo();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !nbt->IsHostInfoRunning(); }, 10000));
        ASSERT_TRUE(nbt->WaitForHostInfo(std::chrono::seconds(10)));
    }

    // Rows whose cells changed after the pass ended.
    QStringList WritesAfterFinish() const { return rows.Writes().mid(writesAtFinish); }

    static inline std::unique_ptr<test::DelayingDns> nameServer;
    static inline std::unique_ptr<test::ScopedResolverFiles> resolver;
    test::MemoryRows rows;
    test::RecordingDisplay display;
    std::map<QString, std::unique_ptr<test::NbtResponder>> peers;
    std::vector<QString> questions;
    MessageAnswer questionAnswer = MessageAnswer::Cancel;
    QStringList events;
    // Cells 1..4 of every row, and the number of writes, when the pass ended.
    std::map<QString, QStringList> atFinish;
    qsizetype writesAtFinish = -1;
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
    EXPECT_EQ(display.positions, std::vector<int>({2500, 5000, 7500, 10000}));
    EXPECT_EQ(display.busyAtPosition, std::vector<int>({10000}));
    EXPECT_EQ(events, QStringList({"finished, shown finished 0 times"}));
    EXPECT_EQ(display.finishedCount, 1);
}

// More rows than the bar has steps: it still moves with every host done.
TEST_F(HostInfoPass, ProgressMovesWithHostsDoneWhateverTheirCount) {
    constexpr int kRows = 12000;
    for (int i = 0; i < kRows; ++i) {
        rows.AddResultRow(engine::IntToIP(0x0A000000u + static_cast<std::uint32_t>(i)),
                          engine::kMarkNoReply);
    }
    // A plain event loop: the pass hands over to this thread once per row,
    // and a test wait that sleeps between turns would slow it a hundredfold.
    nbt->StartHostInfo();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!nbt->IsHostInfoRunning()) {
            loop.quit();
        }
    });
    poll.start(5);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(nbt->WaitForHostInfo(std::chrono::seconds(10)));
    ASSERT_EQ(display.positions.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(display.positions[kRows / 2 - 1], 5000);
    EXPECT_EQ(display.positions.back(), 10000);
    EXPECT_TRUE(std::is_sorted(display.positions.begin(), display.positions.end()));
    EXPECT_EQ(display.busyAtPosition, std::vector<int>({10000}));
}

TEST_F(HostInfoPass, PortScanToFollowLeavesTheScanRunning) {
    settings::OptionsSetting.ScanPort = true;
    rows.AddResultRow("127.0.0.4", engine::kMarkNoReply);
    rows.AddResultRow("127.0.0.6", engine::kMarkNoReply);
    rows.AddResultRow("127.0.0.7", engine::kMarkNoReply);
    RunPass();
    EXPECT_EQ(display.positions, std::vector<int>({3333, 6666, 10000}));
    EXPECT_EQ(display.position, 10000);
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

// One query at a time, so that the stop falls between two hosts.
TEST_F(HostInfoPass, StopFinishesTheCurrentHostAndSkipsTheRest) {
    nbt->SetQueryWindow(1);
    for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        Peer(address);
        rows.AddResultRow(address, engine::kMarkReplied);
    }
    peers.at("127.0.0.2")->onRequest = [this] { nbt->StopHostInfo(); };

    RunPass();

    EXPECT_EQ(RequestsTo("127.0.0.3"), 0u);
    EXPECT_EQ(RequestsTo("127.0.0.4"), 0u);
    EXPECT_EQ(display.positions, std::vector<int>({3333}));
    EXPECT_EQ(rows.InfoCells("127.0.0.4"), kAllNA);
    EXPECT_EQ(events.size(), 1);
}

// A scan started right after a stop: the stopped pass, still in its wait,
// must neither finish into the new scan's rows nor report its end.
TEST_F(HostInfoPass, RestartAfterStopLeavesTheNewScanToTheNewPass) {
    nbt->SetQueryWindow(1);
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

// Nothing routes 10.9.9.x in the test's network, so every send fails. Only
// the first failure of a pass asks; OK stops the pass before its next row,
// Cancel lets it visit every row without asking again. The next pass asks
// anew.
TEST_F(HostInfoPass, FailedSendsAskOncePerPass) {
    nbt->SetMaskSource(FixedMask("0.0.0.0"));
    const struct {
        MessageAnswer answer;
        std::size_t rowsVisited;
    } cases[] = {{MessageAnswer::Ok, 1}, {MessageAnswer::Cancel, 3}};
    for (const auto& c : cases) {
        questionAnswer = c.answer;
        rows = test::MemoryRows();
        for (const char* address : {"10.9.9.1", "10.9.9.2", "10.9.9.3"}) {
            rows.AddResultRow(address, engine::kMarkReplied);
        }
        for (int pass = 1; pass <= 2; ++pass) {
            questions.clear();
            events.clear();
            display.positions.clear();

            RunPass();

            ASSERT_EQ(questions.size(), 1u) << "pass " << pass;
            EXPECT_EQ(questions[0], hostinfo::kSocketErrorQuestion);
            EXPECT_EQ(display.positions.size(), c.rowsVisited);
            EXPECT_EQ(rows.InfoCells("10.9.9.3"), kAllNA);
            EXPECT_EQ(events.size(), 1);
        }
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
    EXPECT_EQ(display.positions.size(), 4u);
    EXPECT_EQ(events.size(), 1);
}

// Slow reverse lookups (300 to 800 ms) are all in when the pass ends.
TEST_F(HostInfoPass, SlowReverseLookupsEndBeforeThePass) {
    nbt->SetMaskSource(FixedMask("255.255.255.255"));
    for (const char* address : {"127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"}) {
        rows.AddResultRow(address, engine::kMarkReplied);
    }

    RunPass();

    EXPECT_EQ(atFinish["127.0.0.6"], QStringList({"N/A", "far-six.lab", "N/A", "N/A"}));
    EXPECT_EQ(atFinish["127.0.0.7"], QStringList({"N/A", "far-seven.lab", "N/A", "N/A"}));
    EXPECT_EQ(atFinish["127.0.0.8"], QStringList({"N/A", "far-eight.lab", "N/A", "N/A"}));
    EXPECT_EQ(atFinish["127.0.0.9"], QStringList({"N/A", engine::kNoNameText, "N/A", "N/A"}));
    EXPECT_TRUE(WritesAfterFinish().isEmpty()) << WritesAfterFinish().join(' ').toStdString();
}

// Stop while the pass waits for a slow lookup: the pass ends at once, without
// the name, and the name does not come in later.
TEST_F(HostInfoPass, StopEndsTheWaitForLookups) {
    nbt->SetMaskSource(FixedMask("255.255.255.255"));
    rows.AddResultRow("127.0.0.8", engine::kMarkReplied);  // 800 ms
    const int asked = nameServer->NamesAnswered();
    nbt->StartHostInfo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameServer->NamesAnswered() > asked; }, 5000));
    nbt->StopHostInfo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, 5000));
    ASSERT_TRUE(nbt->WaitForHostInfo(std::chrono::seconds(10)));

    EXPECT_EQ(atFinish["127.0.0.8"], kAllNA);
    EXPECT_EQ(rows.InfoCells("127.0.0.8"), kAllNA);
}

// A lookup that outlasts its bound, and a NetBIOS answer that comes after the
// grace, are left out, and stay out when they come: the rows stay as the end
// of the pass showed them.
TEST_F(HostInfoPass, ResultsAfterTheEndAreDropped) {
    nbt->SetEndBounds(200ms, 300ms);
    nbt->SetMaskSource(FixedMask("255.255.255.254"));
    test::NbtResponder& late = Peer("127.0.0.1", "LATE", 800ms);
    rows.AddResultRow("127.0.0.1", engine::kMarkReplied);
    rows.AddResultRow("127.0.0.2", engine::kMarkReplied);   // hosts file: at once
    rows.AddResultRow("127.0.0.10", engine::kMarkReplied);  // 700 ms

    RunPass();
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.AnswersSent() == 1; }, 5000));
    // The late answer is on the socket now; it must not reach the row.
    EXPECT_FALSE(QTest::qWaitFor([&] { return !WritesAfterFinish().isEmpty(); }, 300));

    EXPECT_EQ(atFinish["127.0.0.1"], kAllNA);
    EXPECT_EQ(atFinish["127.0.0.2"], QStringList({"N/A", "peer-two.lab", "N/A", "N/A"}));
    EXPECT_EQ(atFinish["127.0.0.10"], kAllNA);
    EXPECT_EQ(rows.InfoCells("127.0.0.1"), kAllNA);
    EXPECT_EQ(rows.InfoCells("127.0.0.10"), kAllNA);
    EXPECT_TRUE(WritesAfterFinish().isEmpty()) << WritesAfterFinish().join(' ').toStdString();
}

// Every host answers 150 ms after its request, later than its 100 ms wait:
// each late answer is still taken (the last one within the grace after the
// last request), and none of them ends another host's wait.
TEST_F(HostInfoPass, AnswersLateByHalfAWaitAreAllKept) {
    const char* names[] = {"HOST2", "HOST3", "HOST4", "HOST5", "HOST6", "HOST7"};
    for (int i = 0; i < 6; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(i + 2);
        Peer(address, names[i], 150ms);
        rows.AddResultRow(address, engine::kMarkReplied);
    }

    RunPass();

    for (int i = 0; i < 6; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(i + 2);
        EXPECT_EQ(atFinish[address], Named(names[i])) << address.toStdString();
        EXPECT_EQ(RequestsTo(address), 1u);
    }
}

// One host floods the scanner all through the pass: junk from its port 137,
// a well-formed answer from another of its ports, and well-formed answers
// from an address nobody asked. None of it ends the other hosts'
// waits or reaches a row; the other hosts answer 60 ms after each request.
TEST_F(HostInfoPass, FloodingHostCutsNoOtherHostsWait) {
    test::NbtResponder& flooder = Peer("127.0.0.2");
    test::NbtResponder& stranger = Peer("127.0.0.9");
    net::Socket otherPort(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(1370);
    bound.sin_addr.s_addr = net::InetAddr("127.0.0.2");
    ASSERT_EQ(::bind(otherPort.Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
    rows.AddResultRow("127.0.0.2", engine::kMarkReplied);
    for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        Peer(address, "ANSWERED", 60ms);
        rows.AddResultRow(address, engine::kMarkReplied);
    }
    rows.AddResultRow("127.0.0.9", engine::kMarkNoReply);

    const std::vector<std::uint8_t> junk(60, 0x21);
    const std::vector<std::uint8_t> forged = Answer("FORGED");
    QTimer flood;
    flood.setInterval(1);
    int sent = 0;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        const std::uint16_t port = nbt->LocalPort();
        sockaddr_in scanner{};
        scanner.sin_family = AF_INET;
        scanner.sin_port = htons(port);
        scanner.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        flooder.SendTo(port, junk);
        stranger.SendTo(port, forged);
        ::sendto(otherPort.Fd(), forged.data(), forged.size(), 0,
                 reinterpret_cast<const sockaddr*>(&scanner), sizeof scanner);
        if (++sent == 500) {
            flood.stop();
        }
    });
    flood.start();
    bool floodingWhenLastAsked = false;
    peers.at("127.0.0.5")->onRequest = [&] { floodingWhenLastAsked = flood.isActive(); };

    RunPass();

    EXPECT_TRUE(floodingWhenLastAsked);
    EXPECT_EQ(atFinish["127.0.0.2"], kAllNA);
    for (const char* address : {"127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        EXPECT_EQ(atFinish[address], Named("ANSWERED"))
            << address << " " << peers.at(address)->AnswersSent();
    }
    EXPECT_EQ(atFinish["127.0.0.9"], kAllNS);
    flood.stop();
}

// Over the real result model: rows are removed and one comes back while
// the lookups are under way; each name lands in the row that now holds its
// address, and a removed row's name goes nowhere.
TEST_F(HostInfoPass, RowsRemovedMidPassOverTheResultModel) {
    app::ResultModel model;
    nbt->SetListView(&model);
    nbt->SetMaskSource(FixedMask("255.255.255.255"));
    for (const char* address : {"127.0.0.6", "127.0.0.7", "127.0.0.8"}) {
        model.AddResultRow(address, engine::kMarkReplied);
    }
    model.AddResultRow("127.0.0.1", engine::kMarkReplied);
    // 127.0.0.1 is asked last, while the three lookups (300 to 800 ms) run.
    Peer("127.0.0.1").onRequest = [&model] {
        model.RemoveRow(2);
        model.RemoveRow(0);
        model.AddResultRow("127.0.0.8", engine::kMarkReplied);
    };
    std::map<QString, QStringList> cells;
    nbt->SetOnFinished([&] {
        for (int row = 0; row < model.RowCount(); ++row) {
            QStringList info;
            for (int column = engine::kColumnWorkGroup; column <= engine::kColumnMac; ++column) {
                info << model.GetCell(row, column);
            }
            cells[model.RowAddress(row)] = info;
        }
    });

    RunPass();

    EXPECT_EQ(model.RowCount(), 3);
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells["127.0.0.7"], QStringList({"N/A", "far-seven.lab", "N/A", "N/A"}));
    EXPECT_EQ(cells["127.0.0.8"], QStringList({"N/A", "far-eight.lab", "N/A", "N/A"}));
    EXPECT_EQ(cells["127.0.0.1"], kAllNA);
    EXPECT_EQ(model.FindResultRow("127.0.0.6"), -1);
    EXPECT_EQ(model.FindResultRow("127.0.0.8"), 2);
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
