#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "icmp/EchoPacket.h"
#include "icmp/IcmpStatus.h"

namespace vantor::icmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint32_t kScanner = inet_addr("10.200.0.1");
const std::uint32_t kTarget = inet_addr("10.202.0.10");
const std::uint32_t kRouter = inet_addr("10.200.0.2");
constexpr std::uint16_t kId = 0x1234;
constexpr std::uint16_t kSeq = 7;

Bytes IcmpMessage(std::uint8_t type, std::uint8_t code, std::uint16_t id, std::uint16_t seq,
                  const Bytes& payload) {
    // Sized once and filled by index: GCC 12 misreads an insert after a short
    // initializer list as an out-of-bounds copy.
    Bytes message(8 + payload.size(), 0);
    message[0] = type;
    message[1] = code;
    message[4] = static_cast<std::uint8_t>(id >> 8);
    message[5] = static_cast<std::uint8_t>(id);
    message[6] = static_cast<std::uint8_t>(seq >> 8);
    message[7] = static_cast<std::uint8_t>(seq);
    std::copy(payload.begin(), payload.end(), message.begin() + 8);
    const std::uint16_t sum = InternetChecksum(message);
    message[2] = static_cast<std::uint8_t>(sum >> 8);
    message[3] = static_cast<std::uint8_t>(sum);
    return message;
}

Bytes IpPacket(std::uint32_t from, std::uint32_t to, const Bytes& payload,
               std::uint8_t protocol = 1, int optionWords = 0) {
    Bytes packet(20 + 4 * optionWords, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | (5 + optionWords));
    const auto total = static_cast<std::uint16_t>(packet.size() + payload.size());
    packet[2] = static_cast<std::uint8_t>(total >> 8);
    packet[3] = static_cast<std::uint8_t>(total);
    packet[6] = 0x40;  // don't fragment
    packet[8] = 61;
    packet[9] = protocol;
    std::memcpy(&packet[12], &from, 4);
    std::memcpy(&packet[16], &to, 4);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// An ICMP error from the router quoting the start of an echo request.
Bytes ErrorAbout(std::uint8_t type, std::uint8_t code, std::uint32_t quotedTo, std::uint16_t id,
                 std::uint16_t seq, std::uint8_t quotedProtocol = 1) {
    const Bytes quotedEcho = IcmpMessage(kIcmpEchoRequest, 0, id, seq, Bytes(8, 'x'));
    const Bytes quoted = IpPacket(kScanner, quotedTo, quotedEcho, quotedProtocol);
    Bytes error(8 + quoted.size(), 0);
    error[0] = type;
    error[1] = code;
    std::copy(quoted.begin(), quoted.end(), error.begin() + 8);
    return IpPacket(kRouter, kScanner, error);
}

Bytes ReplyFrom(std::uint32_t from, std::uint16_t id, std::uint16_t seq, int optionWords = 0) {
    return IpPacket(from, kScanner, IcmpMessage(kIcmpEchoReply, 0, id, seq, EchoData(12)), 1,
                    optionWords);
}

const EchoKey kRawKey{kTarget, kId, kSeq, true};

TEST(EchoData, IsTheFixedTextCutOrPaddedWithBlanks) {
    ASSERT_EQ(kEchoText.size(), 45u);
    for (const char c : kEchoText) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    }
    const std::string text(kEchoText);
    const struct {
        int size;
        std::string expected;
    } cases[] = {
        {56, text + std::string(11, ' ')},
        {10, text.substr(0, 10)},
        {45, text},
        {46, text + " "},
        {0, ""},
        {-3, ""},
    };
    for (const auto& c : cases) {
        const Bytes data = EchoData(c.size);
        EXPECT_EQ(std::string(data.begin(), data.end()), c.expected) << "size " << c.size;
    }
}

TEST(BuildEchoRequest, WritesHeaderDataAndAValidChecksum) {
    Bytes packet;
    BuildEchoRequest(0, 0, {}, packet);
    EXPECT_EQ(packet, (Bytes{8, 0, 0xF7, 0xFF, 0, 0, 0, 0}));

    const Bytes data = EchoData(13);  // odd length
    BuildEchoRequest(kId, 0xBEEF, data, packet);
    ASSERT_EQ(packet.size(), 8u + 13u);
    EXPECT_EQ(packet[4], 0x12);
    EXPECT_EQ(packet[5], 0x34);
    EXPECT_EQ(packet[6], 0xBE);
    EXPECT_EQ(packet[7], 0xEF);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), packet.begin() + 8));
    EXPECT_EQ(InternetChecksum(packet), 0);
}

TEST(MatchRawPacket, TakesOnlyTheReplyToTheCurrentEcho) {
    const Bytes reply = ReplyFrom(kTarget, kId, kSeq);
    const auto match = MatchRawPacket(reply, kRawKey);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->status, kIpSuccess);
    EXPECT_EQ(match->from, kTarget);
    EXPECT_EQ(match->ttl, 61);
    EXPECT_EQ(match->ipFlags, 0x2);
    const Bytes expectedData = EchoData(12);
    EXPECT_TRUE(std::equal(match->data.begin(), match->data.end(), expectedData.begin(),
                           expectedData.end()));
    EXPECT_TRUE(MatchRawPacket(ReplyFrom(kTarget, kId, kSeq, 2), kRawKey)) << "IP options";

    Bytes corrupted = reply;
    corrupted.back() ^= 0x01;
    const struct {
        const char* what;
        Bytes packet;
    } refused[] = {
        {"late reply to the previous echo", ReplyFrom(kTarget, kId, kSeq - 1)},
        {"another socket's identifier", ReplyFrom(kTarget, kId + 1, kSeq)},
        {"another source", ReplyFrom(kRouter, kId, kSeq)},
        {"bad checksum", corrupted},
        {"our own request on loopback",
         IpPacket(kScanner, kTarget, IcmpMessage(kIcmpEchoRequest, 0, kId, kSeq, {}))},
        {"truncated header", Bytes(reply.begin(), reply.begin() + 24)},
        {"error quoting another identifier", ErrorAbout(11, 0, kTarget, kId + 1, kSeq)},
        {"error quoting an earlier echo", ErrorAbout(11, 0, kTarget, kId, kSeq - 1)},
        {"error quoting another destination", ErrorAbout(3, 1, kRouter, kId, kSeq)},
        {"error quoting a UDP packet", ErrorAbout(3, 3, kTarget, kId, kSeq, 17)},
        {"redirect", ErrorAbout(5, 1, kTarget, kId, kSeq)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(MatchRawPacket(c.packet, kRawKey)) << c.what;
    }
}

TEST(MatchRawPacket, TakesAnErrorQuotingTheCurrentEchoWithItsStatus) {
    const struct {
        std::uint8_t type, code;
        int status;
    } cases[] = {{11, 0, kIpTtlExpiredTransit},
                 {3, 1, kIpDestHostUnreachable},
                 {3, 0, kIpDestNetUnreachable},
                 {3, 4, kIpPacketTooBig}};
    for (const auto& c : cases) {
        const auto match = MatchRawPacket(ErrorAbout(c.type, c.code, kTarget, kId, kSeq), kRawKey);
        ASSERT_TRUE(match) << int(c.type) << "/" << int(c.code);
        EXPECT_EQ(match->status, c.status);
        EXPECT_EQ(match->from, kRouter);
        EXPECT_TRUE(match->data.empty());
    }
}

TEST(MatchDatagram, ChecksSequenceSourceAndQuotedDestination) {
    const EchoKey key{kTarget, 0, kSeq, false};
    const Bytes reply = IcmpMessage(kIcmpEchoReply, 0, 0x9999, kSeq, EchoData(5));
    const auto match = MatchDatagramReply(reply, kTarget, key);
    ASSERT_TRUE(match) << "the kernel's identifier is not compared";
    EXPECT_EQ(match->data.size(), 5u);
    EXPECT_FALSE(MatchDatagramReply(reply, kRouter, key));
    EXPECT_FALSE(MatchDatagramReply(IcmpMessage(kIcmpEchoReply, 0, 1, kSeq + 1, {}), kTarget, key));

    const Bytes quoted = IcmpMessage(kIcmpEchoRequest, 0, 0x9999, kSeq, EchoData(8));
    const auto error = MatchDatagramError(quoted, kTarget, kRouter, 3, 1, key);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, kIpDestHostUnreachable);
    EXPECT_EQ(error->from, kRouter);
    EXPECT_FALSE(MatchDatagramError(quoted, kRouter, kRouter, 3, 1, key));
    const Bytes earlier = IcmpMessage(kIcmpEchoRequest, 0, 0x9999, kSeq - 1, {});
    EXPECT_FALSE(MatchDatagramError(earlier, kTarget, kRouter, 11, 0, key));
}

TEST(StatusFromIcmpError, MapsTypeAndCodeToTheIpStatusFamily) {
    const struct {
        std::uint8_t type, code;
        int status;
    } cases[] = {
        {3, 0, 11002},  {3, 1, 11003},  {3, 2, 11004}, {3, 3, 11005},
        {3, 4, 11009},  {3, 13, 11003}, {3, 6, 11002}, {11, 0, 11013},
        {11, 1, 11014}, {12, 0, 11015}, {4, 0, 11016}, {5, 0, 11050},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusFromIcmpError(c.type, c.code), c.status)
            << int(c.type) << "/" << int(c.code);
    }
}

// The kernel runs a socket filter on datagrams between local sockets too, so
// the raw socket's program can be tried on crafted packets here.
TEST(EchoFilterProgram, LetsThroughOnlyAnswersAboutItsIdentifier) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), 0);
    std::vector<sock_filter> program = EchoFilterProgram(kId);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    ASSERT_EQ(setsockopt(pair[1], SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter), 0);

    // The sequence number marks which packet got through.
    const std::vector<Bytes> sent = {
        ReplyFrom(kTarget, kId, 1),
        ReplyFrom(kTarget, kId + 1, 2),
        IpPacket(kScanner, kTarget, IcmpMessage(kIcmpEchoRequest, 0, kId, 3, {})),
        ErrorAbout(11, 0, kTarget, kId, 4),
        ErrorAbout(3, 1, kTarget, kId - 1, 5),
        ErrorAbout(3, 3, kTarget, kId, 6, 17),
        ReplyFrom(kTarget, kId, 7, 3),
        ErrorAbout(5, 0, kTarget, kId, 8),
        ErrorAbout(12, 0, kTarget, kId, 9),
    };
    for (const auto& packet : sent) {
        ASSERT_EQ(send(pair[0], packet.data(), packet.size(), 0),
                  static_cast<ssize_t>(packet.size()));
    }
    std::vector<int> arrived;
    Bytes buffer(2048);
    ssize_t length = 0;
    while ((length = recv(pair[1], buffer.data(), buffer.size(), MSG_DONTWAIT)) > 0) {
        const Bytes packet(buffer.begin(), buffer.begin() + length);
        const std::size_t ihl = (packet[0] & 0x0F) * 4u;
        const bool isError = packet[ihl] != kIcmpEchoReply;
        const std::size_t echoAt = isError ? ihl + 8 + 20 : ihl;
        arrived.push_back(packet[echoAt + 7]);
    }
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(arrived, (std::vector<int>{1, 4, 7, 9}));
}

}  // namespace
}  // namespace vantor::icmp
