#include "net/WakeOnLan.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/Sockets.h"

namespace vantor::net {

MagicPacket MagicPacketFor(const HardwareAddress& hardware) {
    MagicPacket packet{};
    std::fill_n(packet.begin(), 6, std::uint8_t{0xFF});
    for (std::size_t copy = 0; copy < 16; ++copy) {
        std::copy(hardware.begin(), hardware.end(), packet.begin() + 6 + copy * hardware.size());
    }
    return packet;
}

std::string SendMagicPacket(const HardwareAddress& hardware,
                            const std::vector<std::uint32_t>& broadcasts, std::uint16_t port) {
    Socket socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (!socket.IsValid()) {
        return std::string("no UDP socket: ") + std::strerror(errno);
    }
    // Without it the kernel refuses any broadcast destination (EACCES).
    const int on = 1;
    if (setsockopt(socket.Fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        return std::string("broadcasts refused: ") + std::strerror(errno);
    }
    const MagicPacket packet = MagicPacketFor(hardware);
    for (const std::uint32_t broadcast : broadcasts) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = broadcast;
        const ssize_t sent = sendto(socket.Fd(), packet.data(), packet.size(), 0,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent != static_cast<ssize_t>(packet.size())) {
            return InetNtoa(broadcast) + ": " + std::strerror(sent < 0 ? errno : EMSGSIZE);
        }
    }
    return {};
}

}  // namespace vantor::net
