// The connect window's verdict on a connect to a free port of this machine
// that meets itself: with the kernel's ephemeral ports narrowed to the
// target port, the simultaneous open succeeds though nothing listens.

#include "engine/ConnectWindow.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTcpServer>

namespace vantor::engine {
namespace {

constexpr quint16 kPort = 40000;
const QString kRangeFile = QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range");

// The ephemeral port range of the test's private network namespace.
class EphemeralPorts {
public:
    explicit EphemeralPorts(const QByteArray& range) {
        QFile file(kRangeFile);
        if (file.open(QIODevice::ReadOnly)) {
            saved_ = file.readAll();
        }
        Write(range);
    }
    ~EphemeralPorts() { Write(saved_); }
    EphemeralPorts(const EphemeralPorts&) = delete;
    EphemeralPorts& operator=(const EphemeralPorts&) = delete;

private:
    static void Write(const QByteArray& range) {
        QFile file(kRangeFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(range) == range.size());
    }
    QByteArray saved_;
};

bool ConnectAccepted(quint16 port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ConnectWindow window(1);
    const auto deadline = ConnectWindow::Clock::now() + std::chrono::seconds(10);
    EXPECT_TRUE(window.Begin(1, target, deadline));
    while (window.InFlight() > 0) {
        window.Wait(deadline);
    }
    const auto ended = window.TakeEnded();
    return ended.size() == 1 && ended.front().accepted;
}

TEST(ConnectWindow, ConnectionToItselfIsNoOpenPort) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const EphemeralPorts narrowed(QByteArray::number(kPort) + " " + QByteArray::number(kPort));
    // The one ephemeral port reaches a listener...
    EXPECT_TRUE(ConnectAccepted(listener.serverPort()));
    // ... and, aimed at itself, meets itself.
    EXPECT_FALSE(ConnectAccepted(kPort));
}

}  // namespace
}  // namespace vantor::engine
