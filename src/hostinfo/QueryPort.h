#pragma once

// A UDP socket of its own for one kind of question to single hosts (DNS-SD
// to port 5353, SSDP to port 1900): questions go out from it, and what
// arrives is read on the main thread as it comes, a bounded batch per
// wake-up, and handed on with its sender. Without a socket nothing is asked.

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <span>

#include "net/Sockets.h"

namespace vantor::hostinfo {

// The local port a UDP socket is bound to, 0 when it has none.
std::uint16_t BoundPort(const net::Socket& socket);

class QueryPort : public QObject {
public:
    // A datagram that fitted the buffer, from that address and port (network order).
    using Receiver = std::function<void(std::span<const std::uint8_t> datagram,
                                        std::uint32_t address, std::uint16_t port)>;

    QueryPort(std::size_t bufferSize, Receiver receiver, QObject* owner = nullptr);
    ~QueryPort() override;

    bool SendTo(std::uint32_t address, std::uint16_t port, std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::uint16_t LocalPort() const;

private:
    void ReadAll();
    bool ReadOne();

    std::size_t bufferSize_;
    Receiver receiver_;
    net::Socket socket_;
    QPointer<QSocketNotifier> notifier_;
};

}  // namespace vantor::hostinfo
