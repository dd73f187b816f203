#pragma once

// A real TCP (or TLS) server on a fixed address and port of this process's
// namespace, answering every connection by a script: a web page once the
// request head has arrived, or an SSH line at once; whole, dripped a byte at
// a time, or followed by endless filler. Every sending loop is bounded. It
// keeps what each connection sent, for tests that must see what was asked,
// and counts the connections still open.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <memory>

#include "net/Sockets.h"

namespace vantor::test {

// A self-signed certificate with that subject common name, made by the
// openssl command for the test; the test fails when it cannot be made.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static TestCertificate Make(const QString& commonName);
};

struct BannerScript {
    enum class Pace {
        Whole,    // the answer at once
        Drip,     // a byte every kDripInterval, then filler the same way
        Endless,  // the answer, then filler as fast as the peer takes it
    };
    QByteArray answer;
    Pace pace = Pace::Whole;
    // The server speaks first (SSH) instead of waiting for a request head.
    bool speaksFirst = false;
};

// A plain web page: status line, Server header, the body with its length.
QByteArray WebAnswer(const QByteArray& status, const QByteArray& server, const QByteArray& body);

class BannerServer {
public:
    static constexpr int kDripIntervalMs = 20;
    // Filler is sent at most this long after a connection opens.
    static constexpr int kSendingBoundMs = 20000;

    // With a certificate, it speaks TLS. The test fails when it cannot listen.
    BannerServer(const QString& address, quint16 port, BannerScript script,
                 const TestCertificate* tls = nullptr);
    // Serves on a socket that already listens, such as one made in a lab
    // host's namespace (BoundSocketIn), and owns it from then on.
    BannerServer(net::Socket listening, BannerScript script, const TestCertificate* tls = nullptr);
    ~BannerServer();
    BannerServer(const BannerServer&) = delete;
    BannerServer& operator=(const BannerServer&) = delete;

    [[nodiscard]] int Connections() const { return connections_; }
    [[nodiscard]] int OpenConnections() const { return open_; }
    // What each connection sent that ended with a request head, in order.
    [[nodiscard]] const QList<QByteArray>& Requests() const { return requests_; }
    // Bytes received on every connection together.
    [[nodiscard]] qint64 BytesReceived() const { return bytesReceived_; }

private:
    class Connection;
    void MakeServer(const TestCertificate* tls);
    void Accept();

    BannerScript script_;
    int connections_ = 0;
    int open_ = 0;
    qint64 bytesReceived_ = 0;
    QList<QByteArray> requests_;
    std::unique_ptr<QTcpServer> server_;
};

}  // namespace vantor::test
