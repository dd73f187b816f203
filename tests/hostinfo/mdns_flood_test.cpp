// The pass's unicast mDNS question to a local host that floods the answer
// socket with junk, oversized datagrams and answers from the wrong port
// before its real answer: only the real answer is taken, and the pass ends.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QTest>
#include <array>
#include <atomic>
#include <thread>

#include "helpers/RowsAndDisplay.h"
#include "hostinfo/Nbtstat.h"
#include "net/Sockets.h"
#include "settings/Global.h"
#include "support/Lab.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

constexpr int kJunkDatagrams = 100;

net::Socket BoundUdp(const char* address, std::uint16_t port) {
    net::Socket socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = inet_addr(address);
    EXPECT_EQ(::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    return socket;
}

// The answer to `query`: the question echoed, then one PTR record naming `name`.
std::vector<std::uint8_t> AnswerTo(const std::vector<std::uint8_t>& query, const char* name) {
    std::vector<std::uint8_t> answer = query;
    answer[2] = 0x84;
    answer[7] = 1;
    std::vector<std::uint8_t> target;
    for (const QString& label : QString::fromLatin1(name).split('.')) {
        target.push_back(static_cast<std::uint8_t>(label.size()));
        for (const QChar c : label) {
            target.push_back(static_cast<std::uint8_t>(c.toLatin1()));
        }
    }
    target.push_back(0);
    answer.insert(answer.end(), {0xC0, 0x0C, 0, 12, 0, 1, 0, 0, 0, 10, 0,
                                 static_cast<std::uint8_t>(target.size())});
    answer.insert(answer.end(), target.begin(), target.end());
    return answer;
}

TEST(MdnsFloodTest, OnlyTheRealAnswerCountsAndThePassEnds) {
    const test::ScopedResolverFiles resolver(
        "127.0.0.1 localhost\n", "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n");
    net::Socket responder = BoundUdp("127.0.0.5", 5353);
    net::Socket wrongPort = BoundUdp("127.0.0.5", 5354);
    std::atomic<bool> answered{false};
    std::thread flood([&] {
        pollfd wait{responder.Fd(), POLLIN, 0};
        if (::poll(&wait, 1, 10000) != 1) {
            return;
        }
        std::array<std::uint8_t, 1500> buffer{};
        sockaddr_in asker{};
        socklen_t length = sizeof asker;
        const ssize_t got = ::recvfrom(responder.Fd(), buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&asker), &length);
        ASSERT_GT(got, 12);
        const std::vector<std::uint8_t> query(buffer.begin(), buffer.begin() + got);
        const auto send = [&](const net::Socket& from, const std::vector<std::uint8_t>& bytes) {
            ::sendto(from.Fd(), bytes.data(), bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&asker), length);
        };
        send(wrongPort, AnswerTo(query, "wrong-port.local"));
        for (int i = 0; i < kJunkDatagrams; ++i) {
            std::vector<std::uint8_t> junk = AnswerTo(query, "junk.local");
            junk[0] ^= static_cast<std::uint8_t>(1 + i % 200);  // another ID
            if (i % 10 == 0) {
                junk.resize(4000, 0x41);  // larger than any answer is read
            }
            send(responder, junk);
        }
        send(responder, AnswerTo(query, "real-one.local"));
        send(responder, AnswerTo(query, "second-answer.local"));
        answered = true;
    });

    settings::OptionsSetting.ScanPort = false;
    test::MemoryRows rows;
    test::RecordingDisplay display;
    rows.AddResultRow("127.0.0.5", engine::kMarkReplied);
    hostinfo::TNbt nbt(
        nullptr, [](const hostinfo::MessageRequest&) { return hostinfo::MessageAnswer::Cancel; });
    nbt.SetListView(&rows);
    nbt.SetDisplay(&display);
    nbt.SetLocalIP("127.0.0.1");
    nbt.SetExtended(true);
    nbt.SetNeighbourSource([] { return hostinfo::NeighbourSnapshot{}; });
    nbt.SetEndBounds(1000ms, 3000ms);
    nbt.StartHostInfo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nbt.IsHostInfoRunning(); }, 20000));
    flood.join();
    EXPECT_TRUE(answered);
    EXPECT_EQ(rows.GetCell(0, engine::kColumnHostName), "real-one.local");
    EXPECT_EQ(rows.GetCell(0, engine::kColumnMac), "N/A");
}

}  // namespace
