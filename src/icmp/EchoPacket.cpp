#include "EchoPacket.h"

#include <algorithm>
#include <cstring>

#include "IcmpStatus.h"

namespace vantor::icmp {
namespace {

constexpr int kMinIpHeaderSize = 20;
constexpr std::uint8_t kProtocolIcmp = 1;

std::uint16_t ReadBigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

void WriteBigEndian16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::uint32_t ReadAddress(const std::uint8_t* bytes) {
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

bool IsIcmpError(std::uint8_t type) {
    return type == 3 || type == 4 || type == 11 || type == 12;
}

// An echo request header as the target saw it: ours when the identifier (if
// compared) and sequence are those of the echo waited for.
bool IsOurRequest(std::span<const std::uint8_t> header, const EchoKey& key) {
    return header.size() >= kIcmpHeaderSize && header[0] == kIcmpEchoRequest &&
           (!key.checkIdentifier || ReadBigEndian16(&header[4]) == key.identifier) &&
           ReadBigEndian16(&header[6]) == key.sequence;
}

bool IsOurReply(std::span<const std::uint8_t> message, const EchoKey& key) {
    return message.size() >= kIcmpHeaderSize && message[0] == kIcmpEchoReply &&
           (!key.checkIdentifier || ReadBigEndian16(&message[4]) == key.identifier) &&
           ReadBigEndian16(&message[6]) == key.sequence;
}

// Length of a well-formed IPv4 header carrying ICMP at the start of packet,
// or 0.
std::size_t IcmpIpHeaderLength(std::span<const std::uint8_t> packet) {
    if (packet.size() < kMinIpHeaderSize || (packet[0] >> 4) != 4 || packet[9] != kProtocolIcmp) {
        return 0;
    }
    const std::size_t length = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
    return length >= kMinIpHeaderSize && length <= packet.size() ? length : 0;
}

}  // namespace

std::vector<std::uint8_t> EchoData(int size) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max(size, 0)), ' ');
    const std::size_t textBytes = std::min(data.size(), kEchoText.size());
    std::copy_n(kEchoText.begin(), textBytes, data.begin());
    return data;
}

std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        sum += ReadBigEndian16(&bytes[i]);
    }
    if (i < bytes.size()) {
        sum += static_cast<std::uint32_t>(bytes[i]) << 8;
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

void BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence,
                      std::span<const std::uint8_t> data, std::vector<std::uint8_t>& packet) {
    packet.assign(kIcmpHeaderSize, 0);
    packet[0] = kIcmpEchoRequest;
    WriteBigEndian16(&packet[4], identifier);
    WriteBigEndian16(&packet[6], sequence);
    packet.insert(packet.end(), data.begin(), data.end());
    WriteBigEndian16(&packet[2], InternetChecksum(packet));
}

std::optional<MatchedAnswer> MatchRawPacket(std::span<const std::uint8_t> packet,
                                            const EchoKey& key) {
    const std::size_t headerLength = IcmpIpHeaderLength(packet);
    if (headerLength == 0 || packet.size() < headerLength + kIcmpHeaderSize) {
        return std::nullopt;
    }
    MatchedAnswer answer;
    answer.from = ReadAddress(&packet[12]);
    answer.sequence = key.sequence;
    answer.ttl = packet[8];
    answer.tos = packet[1];
    answer.ipFlags = static_cast<std::uint8_t>(packet[6] >> 5);
    const auto message = packet.subspan(headerLength);

    if (message[0] == kIcmpEchoReply) {
        // Raw sockets see packets before the kernel checks their checksum.
        if (!IsOurReply(message, key) || answer.from != key.target ||
            InternetChecksum(message) != 0) {
            return std::nullopt;
        }
        answer.status = kIpSuccess;
        answer.data = message.subspan(kIcmpHeaderSize);
        return answer;
    }
    if (!IsIcmpError(message[0])) {
        return std::nullopt;
    }
    const auto quotedPacket = message.subspan(kIcmpHeaderSize);
    const std::size_t quotedHeaderLength = IcmpIpHeaderLength(quotedPacket);
    if (quotedHeaderLength == 0 || ReadAddress(&quotedPacket[16]) != key.target ||
        !IsOurRequest(quotedPacket.subspan(quotedHeaderLength), key)) {
        return std::nullopt;
    }
    answer.status = StatusFromIcmpError(message[0], message[1]);
    return answer;
}

std::optional<MatchedAnswer> MatchDatagramReply(std::span<const std::uint8_t> message,
                                                std::uint32_t from, const EchoKey& key) {
    if (from != key.target || !IsOurReply(message, key)) {
        return std::nullopt;
    }
    MatchedAnswer answer;
    answer.from = from;
    answer.sequence = key.sequence;
    answer.status = kIpSuccess;
    answer.data = message.subspan(kIcmpHeaderSize);
    return answer;
}

std::optional<MatchedAnswer> MatchDatagramError(std::span<const std::uint8_t> quoted,
                                                std::uint32_t quotedDestination, std::uint32_t from,
                                                std::uint8_t type, std::uint8_t code,
                                                const EchoKey& key) {
    if (quotedDestination != key.target || !IsIcmpError(type) || !IsOurRequest(quoted, key)) {
        return std::nullopt;
    }
    MatchedAnswer answer;
    answer.from = from;
    answer.sequence = key.sequence;
    answer.status = StatusFromIcmpError(type, code);
    return answer;
}

std::optional<std::uint16_t> IcmpHeaderSequence(std::span<const std::uint8_t> header) {
    if (header.size() < kIcmpHeaderSize) {
        return std::nullopt;
    }
    return ReadBigEndian16(&header[6]);
}

std::optional<std::uint16_t> RawAnswerSequence(std::span<const std::uint8_t> packet) {
    const std::size_t headerLength = IcmpIpHeaderLength(packet);
    if (headerLength == 0 || packet.size() < headerLength + kIcmpHeaderSize) {
        return std::nullopt;
    }
    const auto message = packet.subspan(headerLength);
    if (message[0] == kIcmpEchoReply) {
        return IcmpHeaderSequence(message);
    }
    if (!IsIcmpError(message[0])) {
        return std::nullopt;
    }
    const auto quotedPacket = message.subspan(kIcmpHeaderSize);
    const std::size_t quotedHeaderLength = IcmpIpHeaderLength(quotedPacket);
    if (quotedHeaderLength == 0) {
        return std::nullopt;
    }
    return IcmpHeaderSequence(quotedPacket.subspan(quotedHeaderLength));
}

std::vector<sock_filter> EchoFilterProgram(std::uint16_t identifier) {
    // Offsets below are relative to X, the start of the ICMP message.
    enum : std::uint8_t { kEcho = 7, kError = 9, kAccept = 21, kDrop = 22 };
    const auto jump = [](int from, int to) { return static_cast<std::uint8_t>(to - from - 1); };
    return {
        /* 0*/ BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),
        /* 1*/ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        /* 2*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, jump(2, kEcho), 0),
        /* 3*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3, jump(3, kError), 0),
        /* 4*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 11, jump(4, kError), 0),
        /* 5*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 12, jump(5, kError), 0),
        /* 6*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4, jump(6, kError), jump(6, kDrop)),
        // Echo reply: its identifier.
        /* 7*/ BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        /* 8*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, jump(8, kAccept), jump(8, kDrop)),
        // ICMP error: the quoted packet must be an ICMP echo request with it.
        /* 9*/ BPF_STMT(BPF_LD | BPF_B | BPF_IND, kIcmpHeaderSize + 9),
        /*10*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kProtocolIcmp, 0, jump(10, kDrop)),
        /*11*/ BPF_STMT(BPF_LD | BPF_B | BPF_IND, kIcmpHeaderSize),
        /*12*/ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0F),
        /*13*/ BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        /*14*/ BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        /*15*/ BPF_STMT(BPF_ALU | BPF_ADD | BPF_K, kIcmpHeaderSize),
        /*16*/ BPF_STMT(BPF_MISC | BPF_TAX, 0),
        /*17*/ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),
        /*18*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIcmpEchoRequest, 0, jump(18, kDrop)),
        /*19*/ BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        /*20*/ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, jump(20, kAccept), jump(20, kDrop)),
        /*21*/ BPF_STMT(BPF_RET | BPF_K, 0x40000),
        /*22*/ BPF_STMT(BPF_RET | BPF_K, 0),
    };
}

}  // namespace vantor::icmp
