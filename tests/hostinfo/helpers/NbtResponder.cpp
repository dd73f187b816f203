#include "NbtResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QTimer>
#include <array>

namespace vantor::test {

NbtResponder::NbtResponder(const QString& address, std::vector<std::uint8_t> answer)
    : socket_(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0), answer_(std::move(answer)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(137);
    local.sin_addr.s_addr = net::InetAddr(address.toStdString());
    if (!socket_.IsValid() ||
        ::bind(socket_.Fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(socket_.Fd(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &NbtResponder::Answer);
}

void NbtResponder::Answer() {
    std::array<std::uint8_t, 2048> buffer{};
    sockaddr_in sender{};
    socklen_t length = sizeof sender;
    const ssize_t received = ::recvfrom(socket_.Fd(), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&sender), &length);
    if (received < 0) {
        return;
    }
    requests_.emplace_back(buffer.begin(), buffer.begin() + received);
    lastSenderPort_ = ntohs(sender.sin_port);
    if (onRequest) {
        onRequest();
    }
    if (answer_.empty()) {
        return;
    }
    auto send = [this, sender, length] {
        if (::sendto(socket_.Fd(), answer_.data(), answer_.size(), 0,
                     reinterpret_cast<const sockaddr*>(&sender), length) >= 0) {
            ++answersSent_;
        }
    };
    if (answerDelay.count() > 0) {
        QTimer::singleShot(answerDelay, Qt::PreciseTimer, this, send);
    } else {
        send();
    }
}

bool NbtResponder::SendTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(socket_.Fd(), datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&peer),
                    sizeof peer) == static_cast<ssize_t>(datagram.size());
}

}  // namespace vantor::test
