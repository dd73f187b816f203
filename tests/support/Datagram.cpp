#include "Datagram.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>

namespace vantor::test {

std::optional<Datagram> ReceiveDatagram(const net::Socket& socket, std::chrono::milliseconds wait) {
    pollfd readable{socket.Fd(), POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(wait.count())) != 1) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 2048> buffer{};
    std::array<char, CMSG_SPACE(sizeof(in_pktinfo))> control{};
    sockaddr_in from{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t length = recvmsg(socket.Fd(), &message, MSG_DONTWAIT);
    if (length < 0) {
        return std::nullopt;
    }
    Datagram datagram;
    datagram.bytes.assign(buffer.begin(), buffer.begin() + length);
    datagram.source = net::InetNtoa(from.sin_addr.s_addr);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
            const auto* info = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(header));
            datagram.destination = net::InetNtoa(info->ipi_addr.s_addr);
        }
    }
    return datagram;
}

std::optional<Datagram> AskOnce(const std::string& address, std::uint16_t port,
                                const std::vector<std::uint8_t>& bytes,
                                std::chrono::milliseconds wait) {
    const net::Socket socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = net::InetAddr(address);
    if (sendto(socket.Fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
               sizeof peer) < 0) {
        return std::nullopt;
    }
    return ReceiveDatagram(socket, wait);
}

std::vector<std::uint8_t> ExpectedMagicPacket(const std::vector<std::uint8_t>& hardware) {
    std::vector<std::uint8_t> packet(6, 0xFF);
    for (int copy = 0; copy < 16; ++copy) {
        packet.insert(packet.end(), hardware.begin(), hardware.end());
    }
    return packet;
}

}  // namespace vantor::test
