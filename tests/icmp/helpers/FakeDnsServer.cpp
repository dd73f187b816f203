#include "FakeDnsServer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vantor::test {
namespace {

constexpr std::size_t kHeaderSize = 12;

std::string QuestionName(const std::vector<std::uint8_t>& packet) {
    std::string name;
    std::size_t at = kHeaderSize;
    while (at < packet.size() && packet[at] != 0) {
        const std::size_t length = packet[at++];
        if (!name.empty()) {
            name += '.';
        }
        name.append(reinterpret_cast<const char*>(&packet[at]),
                    std::min(length, packet.size() - at));
        at += length;
    }
    return name;
}

// The query up to the end of its question: header, name, type and class.
std::vector<std::uint8_t> HeaderAndQuestion(const std::vector<std::uint8_t>& packet) {
    std::size_t at = kHeaderSize;
    while (at < packet.size() && packet[at] != 0) {
        at += packet[at] + 1u;
    }
    const std::size_t end = std::min(packet.size(), at + 1 + 4);
    return {packet.begin(), packet.begin() + static_cast<long>(end)};
}

}  // namespace

FakeDnsServer::FakeDnsServer() {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = inet_addr("127.0.0.53");
    if (socket_ < 0 ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("cannot bind the fake name server: ") +
                                 std::strerror(errno));
    }
}

FakeDnsServer::~FakeDnsServer() {
    close(socket_);
}

std::optional<FakeDnsServer::Query> FakeDnsServer::NextQuery(std::chrono::milliseconds timeout) {
    pollfd watch{socket_, POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(timeout.count())) <= 0) {
        return std::nullopt;
    }
    Query query;
    query.packet.resize(1500);
    socklen_t fromLength = sizeof query.from;
    const ssize_t length = recvfrom(socket_, query.packet.data(), query.packet.size(), 0,
                                    reinterpret_cast<sockaddr*>(&query.from), &fromLength);
    if (length < static_cast<ssize_t>(kHeaderSize)) {
        return std::nullopt;
    }
    query.packet.resize(static_cast<std::size_t>(length));
    query.name = QuestionName(query.packet);
    return query;
}

void FakeDnsServer::AnswerAddress(const Query& query, const std::string& address) {
    std::vector<std::uint8_t> reply = HeaderAndQuestion(query.packet);
    reply[2] = 0x81;  // a response, recursion desired
    reply[3] = 0x80;  // recursion available, no error
    reply[7] = 1;     // one answer
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    // Name (pointer to the question), type A, class IN, TTL 60, 4 bytes.
    const std::uint8_t answer[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
    reply.insert(reply.end(), std::begin(answer), std::end(answer));
    const std::uint32_t value = inet_addr(address.c_str());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    reply.insert(reply.end(), bytes, bytes + 4);
    Send(query, reply);
}

void FakeDnsServer::AnswerNoSuchName(const Query& query) {
    std::vector<std::uint8_t> reply = HeaderAndQuestion(query.packet);
    reply[2] = 0x81;
    reply[3] = 0x83;  // name error
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    Send(query, reply);
}

void FakeDnsServer::Send(const Query& query, const std::vector<std::uint8_t>& packet) {
    sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&query.from),
           sizeof query.from);
}

}  // namespace vantor::test
