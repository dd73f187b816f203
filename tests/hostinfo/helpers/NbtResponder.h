#pragma once

// A NetBIOS name service stand-in on a loopback address: it listens on UDP
// port 137, records every request and answers each with a fixed datagram (or
// stays silent), at once or a set time after the request. It runs on the main
// thread through a socket notifier and timers.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/Sockets.h"

namespace vantor::test {

class NbtResponder : public QObject {
    Q_OBJECT

public:
    // Binds address:137; answer empty means silent.
    NbtResponder(const QString& address, std::vector<std::uint8_t> answer);

    [[nodiscard]] bool IsBound() const { return notifier_ != nullptr; }
    [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& Requests() const {
        return requests_;
    }
    // The port the last request came from.
    [[nodiscard]] std::uint16_t LastSenderPort() const { return lastSenderPort_; }

    // Runs on the main thread after each request, before the answer goes out.
    std::function<void()> onRequest;
    // How long after each request the answer goes out.
    std::chrono::milliseconds answerDelay{0};
    // Answers sent so far.
    [[nodiscard]] int AnswersSent() const { return answersSent_; }

    // Sends a datagram from this responder's address to 127.0.0.1:port.
    bool SendTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const;

private:
    void Answer();

    net::Socket socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::uint8_t> answer_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::uint16_t lastSenderPort_ = 0;
    int answersSent_ = 0;
};

}  // namespace vantor::test
