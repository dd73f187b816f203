// An echo socket whose send buffer is full of echoes to addresses the kernel
// is still resolving by ARP: further sends are refused for seconds. Posting
// says so (to be tried again), and a single echo waits for room within its
// time-out instead of failing at once.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "icmp/EchoPacket.h"
#include "icmp/EchoSocket.h"
#include "icmp/IcmpStatus.h"
#include "support/Lab.h"

using vantor::icmp::EchoPipe;
using vantor::icmp::EchoRequest;
using vantor::icmp::EchoResult;
using vantor::icmp::EchoSocket;
using vantor::icmp::SocketKind;

namespace {

TEST(EchoPipeTest, AnEchoRefusedForWantOfRoomWaitsForItInsteadOfFailing) {
    vantor::test::Lab lab;
    const auto& host = lab.AddHost();
    vantor::test::RunOrThrow("ip addr add 10.221.0.1/23 dev " + lab.ScannerInterface());
    ASSERT_EQ(lab.Run(host, "ip addr add 10.221.1.250/23 dev lab0"), 0);
    ASSERT_TRUE(vantor::test::AnswersEcho("10.221.1.250"));

    const auto socket = EchoSocket::Open(SocketKind::Datagram);
    ASSERT_TRUE(socket);
    const auto data = vantor::icmp::EchoData(56);
    EchoRequest request{0, data, {}, 8000, -1};
    // Nothing answers ARP for these: every echo waits in the send buffer
    // until the kernel gives up on its address, about 3 s later.
    bool refused = false;
    for (int octet = 2; octet < 500 && !refused; ++octet) {
        const std::string address =
            "10.221." + std::to_string(octet / 250) + "." + std::to_string(octet % 250 + 1);
        request.destination = inet_addr(address.c_str());
        std::uint16_t sequence = 0;
        const EchoPipe::Sent sent = socket->Post(request, &sequence);
        ASSERT_NE(sent, EchoPipe::Sent::Failed) << address;
        refused = sent == EchoPipe::Sent::Refused;
    }
    ASSERT_TRUE(refused) << "the send buffer never filled";

    request.destination = inet_addr("10.221.1.250");
    EchoResult result;
    EXPECT_EQ(socket->Echo(request, result), 1u);
    EXPECT_EQ(result.reply.status, static_cast<std::uint32_t>(vantor::icmp::kIpSuccess));
}

}  // namespace
