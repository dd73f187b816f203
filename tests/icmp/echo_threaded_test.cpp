#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "icmp/Ping.h"
#include "icmp/SocketIcmp.h"
#include "net/Sockets.h"

namespace vantor::icmp {
namespace {

struct SweepTally {
    std::atomic<int> replies{0};
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> unanswered{0};
};

// Workers as the sweep runs them: components made on this thread, each used
// by one worker that claims addresses from a shared counter.
void Sweep(SocketKind kind, int workers, std::uint32_t first, std::uint32_t count,
           SweepTally& tally) {
    std::vector<std::unique_ptr<TPing>> pings;
    for (int i = 0; i < workers; ++i) {
        pings.push_back(std::make_unique<TPing>(nullptr, MakeSocketIcmpLoader(kind)));
        pings.back()->SetTimeout(2000);
        pings.back()->OnEchoReply = [&tally](TPing&, TICMP& icmp, int replies) {
            if (replies != 1) {
                ++tally.unanswered;
            } else if (icmp.LastReply().address != icmp.TargetAddr() ||
                       icmp.LastReply().status != 0) {
                ++tally.wrongAnswers;
            } else {
                ++tally.replies;
            }
        };
    }
    std::atomic<std::uint32_t> next{0};
    std::vector<std::thread> threads;
    for (auto& ping : pings) {
        threads.emplace_back([&next, &ping, first, count] {
            for (std::uint32_t i = next++; i < count; i = next++) {
                ping->SetAddress(QString::fromStdString(net::InetNtoa(htonl(first + i))));
                ping->SendEcho();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

class ParallelEchoes : public ::testing::TestWithParam<SocketKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, ParallelEchoes,
                         ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         [](const auto& info) {
                             return info.param == SocketKind::Raw ? "Raw" : "Datagram";
                         });

TEST_P(ParallelEchoes, EveryWorkerGetsExactlyTheRepliesToItsOwnEchoes) {
    constexpr std::uint32_t kCount = 3000;
    SweepTally tally;
    Sweep(GetParam(), 40, 0x7F010001u, kCount, tally);  // from 127.1.0.1
    EXPECT_EQ(tally.replies, static_cast<int>(kCount));
    EXPECT_EQ(tally.wrongAnswers, 0);
    EXPECT_EQ(tally.unanswered, 0);
}

}  // namespace
}  // namespace vantor::icmp
