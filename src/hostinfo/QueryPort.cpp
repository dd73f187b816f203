#include "hostinfo/QueryPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace vantor::hostinfo {
namespace {

constexpr int kDatagramsPerWakeUp = 256;

}  // namespace

QueryPort::QueryPort(std::size_t bufferSize, Receiver receiver, QObject* owner)
    : QObject(owner), bufferSize_(bufferSize), receiver_(std::move(receiver)) {
    socket_ = net::Socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!socket_.IsValid() ||
        ::bind(socket_.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        socket_ = net::Socket();
        return;
    }
    notifier_ = new QSocketNotifier(socket_.Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QueryPort::ReadAll);
}

QueryPort::~QueryPort() {
    delete notifier_.data();  // before the socket closes its descriptor
}

bool QueryPort::SendTo(std::uint32_t address, std::uint16_t port,
                       std::span<const std::uint8_t> bytes) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    return socket_.IsValid() &&
           ::sendto(socket_.Fd(), bytes.data(), bytes.size(), 0,
                    reinterpret_cast<const sockaddr*>(&peer), sizeof peer) >= 0;
}

std::uint16_t BoundPort(const net::Socket& socket) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (!socket.IsValid() ||
        ::getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

std::uint16_t QueryPort::LocalPort() const {
    return BoundPort(socket_);
}

// A host that floods the socket must not let the queue push out the answers
// behind it, nor hold the main thread: a bounded batch per wake-up.
void QueryPort::ReadAll() {
    for (int datagram = 0; datagram < kDatagramsPerWakeUp && ReadOne(); ++datagram) {
    }
}

// A datagram larger than the buffer is read and dropped whole.
bool QueryPort::ReadOne() {
    std::vector<std::uint8_t> buffer(bufferSize_);
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    const ssize_t received =
        ::recvfrom(socket_.Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received < 0) {
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    if (static_cast<std::size_t>(received) <= buffer.size() && receiver_) {
        receiver_(std::span(buffer.data(), static_cast<std::size_t>(received)),
                  sender.sin_addr.s_addr, sender.sin_port);
    }
    return true;
}

}  // namespace vantor::hostinfo
