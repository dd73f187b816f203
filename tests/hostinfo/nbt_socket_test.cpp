#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <vector>

#include "helpers/NbtResponder.h"
#include "helpers/NodeStatusAnswer.h"
#include "helpers/RowsAndDisplay.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/NodeStatus.h"

using namespace vantor;
using hostinfo::MessageAnswer;
using hostinfo::MessageButtons;
using hostinfo::MessageRequest;

namespace {

const test::Mac kMac = {0x00, 0x0C, 0x29, 0x3A, 0x5B, 0x7C};
const std::vector<std::uint8_t> kRequest(hostinfo::NodeStatusRequest.begin(),
                                         hostinfo::NodeStatusRequest.end());

struct RecordingSink {
    std::vector<MessageRequest> shown;
    MessageAnswer answer = MessageAnswer::Cancel;

    hostinfo::MessageSink Sink() {
        return [this](const MessageRequest& request) {
            shown.push_back(request);
            return answer;
        };
    }
};

QString Padded(const char* text) {
    return QString::fromLatin1(text).leftJustified(15, u' ');
}

class NbtSocket : public testing::Test {
protected:
    void SetUp() override { rows.AddResultRow("127.0.0.2", engine::kMarkReplied); }

    // One host-information pass over the rows; every 127.x host is in the
    // test network's loopback subnet, so each replied row is asked.
    void RunPass(hostinfo::TNbt& nbt) {
        nbt.SetListView(&rows);
        nbt.SetLocalIP("127.0.0.1");
        nbt.StartHostInfo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !nbt.IsHostInfoRunning(); }, 5000));
    }

    RecordingSink sink;
    test::MemoryRows rows;
};

TEST_F(NbtSocket, QueryGoesOutWholeAndTheAnswerFillsItsRow) {
    test::NbtResponder peer(
        "127.0.0.2",
        test::NodeStatusAnswer(
            {{"LABGROUP", 0x00, true}, {"LABPC", 0x20, false}, {"CAROL", 0x03, false}}, kMac));
    ASSERT_TRUE(peer.IsBound());
    hostinfo::TNbt nbt(nullptr, sink.Sink());
    ASSERT_NE(nbt.LocalPort(), 0);

    RunPass(nbt);

    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0], kRequest);
    EXPECT_EQ(peer.LastSenderPort(), nbt.LocalPort());
    EXPECT_EQ(rows.InfoCells("127.0.0.2"), QStringList({Padded("LABGROUP"), Padded("LABPC"),
                                                        Padded("CAROL"), "00-0C-29-3A-5B-7C"}));
    EXPECT_TRUE(sink.shown.empty());
}

// Only port 137 of an address the pass asked may answer: a well-formed answer
// from the asked address's other port, or from a host that has a row but was
// not asked, changes nothing.
TEST_F(NbtSocket, OnlyTheAskedAddressesNameServiceAnswers) {
    const auto answer = test::NodeStatusAnswer({{"FORGED", 0x20}}, kMac);
    test::NbtResponder asked("127.0.0.2", {});
    test::NbtResponder notAsked("127.0.0.3", {});
    net::Socket otherPort(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(1370);
    bound.sin_addr.s_addr = net::InetAddr("127.0.0.2");
    ASSERT_EQ(::bind(otherPort.Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound), 0);
    rows.AddResultRow("127.0.0.3", engine::kMarkNoReply);
    hostinfo::TNbt nbt(nullptr, sink.Sink());
    asked.onRequest = [&] {
        sockaddr_in scanner{};
        scanner.sin_family = AF_INET;
        scanner.sin_port = htons(nbt.LocalPort());
        scanner.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(otherPort.Fd(), answer.data(), answer.size(), 0,
                 reinterpret_cast<const sockaddr*>(&scanner), sizeof scanner);
        notAsked.SendTo(nbt.LocalPort(), answer);
    };

    RunPass(nbt);

    ASSERT_EQ(asked.Requests().size(), 1u);
    EXPECT_EQ(rows.InfoCells("127.0.0.2"), QStringList({"N/A", "N/A", "N/A", "N/A"}));
    EXPECT_EQ(rows.InfoCells("127.0.0.3"), QStringList({"N/S", "N/S", "N/S", "N/S"}));
}

// Answers are read into 500 bytes; a longer datagram keeps only what fits.
TEST_F(NbtSocket, LongDatagramIsReadOnlyAsFarAsTheBuffer) {
    std::vector<test::NameEntry> entries(30, test::NameEntry{"FILLER", 0x1B, false});
    entries[10] = {"KEPT", 0x20, false};
    entries[24] = {"STRADDLES", 0x00, true};  // bytes 489..506
    entries[27] = {"BEYOND", 0x03, false};
    const auto answer = test::NodeStatusAnswer(entries, kMac);
    ASSERT_GT(answer.size(), 600u);
    test::NbtResponder peer("127.0.0.2", answer);
    hostinfo::TNbt nbt(nullptr, sink.Sink());

    RunPass(nbt);
    EXPECT_EQ(rows.InfoCells("127.0.0.2"), QStringList({"N/A", Padded("KEPT"), "N/A", "N/A"}));
}

// Leaves no descriptor free below a low limit while it lives.
class DescriptorsExhausted {
public:
    DescriptorsExhausted() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) {
            held_.push_back(fd);
        }
    }
    ~DescriptorsExhausted() {
        for (int fd : held_) {
            close(fd);
        }
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> held_;
};

TEST_F(NbtSocket, SetUpFailuresAreToldAndEverySendAsks) {
    std::unique_ptr<hostinfo::TNbt> nbt;
    {
        DescriptorsExhausted exhausted;
        nbt = std::make_unique<hostinfo::TNbt>(nullptr, sink.Sink());
    }
    ASSERT_EQ(sink.shown.size(), 2u);
    EXPECT_EQ(sink.shown[0].caption, "Kelvane IP Scanner");
    EXPECT_EQ(sink.shown[0].text, QString::number(EMFILE) + "  Socket Create Failed!");
    EXPECT_EQ(sink.shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(sink.shown[1].caption, "Kelvane IP Scanner");
    EXPECT_EQ(sink.shown[1].text, "bind fail");
    EXPECT_EQ(nbt->LocalPort(), 0);

    nbt->SendQuery(hostinfo::NodeStatusRequest, "127.0.0.2");
    ASSERT_EQ(sink.shown.size(), 3u);
    EXPECT_EQ(sink.shown[2].caption, "SOCKET ERROR");
    EXPECT_EQ(sink.shown[2].text,
              QString::fromUtf8("SOCKET错误，可能是你网线没接好或网络设置有问题，是否中断扫描？"));
    EXPECT_EQ(sink.shown[2].buttons, MessageButtons::OkCancel);
}

}  // namespace
