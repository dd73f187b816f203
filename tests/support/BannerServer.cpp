#include "BannerServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace vantor::test {

namespace {

constexpr qint64 kFillerPiece = 64 * 1024;
// The most filler an endless answer sends.
constexpr qint64 kMostFiller = 256LL * 1024 * 1024;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TestCertificate TestCertificate::Make(const QString& commonName) {
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = dir.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(
        QStringLiteral("openssl"),
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-days", "2", "-subj", "/CN=" + commonName, "-keyout", key, "-out", certificate});
    EXPECT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0)
        << openssl.readAll().toStdString();
    TestCertificate made;
    made.certificate = QSslCertificate(ReadAll(certificate), QSsl::Pem);
    made.key = QSslKey(ReadAll(key), QSsl::Ec, QSsl::Pem);
    EXPECT_FALSE(made.certificate.isNull());
    EXPECT_FALSE(made.key.isNull());
    return made;
}

QByteArray WebAnswer(const QByteArray& status, const QByteArray& server, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nServer: " + server +
           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

BannerServer::BannerServer(const QString& address, quint16 port, BannerScript script,
                           const TestCertificate* tls)
    : script_(std::move(script)) {
    MakeServer(tls);
    EXPECT_TRUE(server_->listen(QHostAddress(address), port))
        << address.toStdString() << ":" << port << " " << server_->errorString().toStdString();
}

BannerServer::BannerServer(net::Socket listening, BannerScript script, const TestCertificate* tls)
    : script_(std::move(script)) {
    MakeServer(tls);
    const int fd = listening.Release();
    if (!server_->setSocketDescriptor(fd)) {
        ADD_FAILURE() << "cannot serve on a listening socket: "
                      << server_->errorString().toStdString();
        net::Socket{fd}.Close();
    }
}

void BannerServer::MakeServer(const TestCertificate* tls) {
    if (tls != nullptr) {
        auto secure = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls->certificate);
        configuration.setPrivateKey(tls->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        secure->setSslConfiguration(configuration);
        server_ = std::move(secure);
    } else {
        server_ = std::make_unique<QTcpServer>();
    }
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                     [this] { Accept(); });
}

BannerServer::~BannerServer() {
    for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
    }
    server_.reset();
}

void BannerServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connections_;
        ++open_;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        const auto send = [this, socket, clock] {
            switch (script_.pace) {
                case BannerScript::Pace::Whole:
                    socket->write(script_.answer);
                    if (!script_.speaksFirst) {
                        socket->disconnectFromHost();
                    }
                    break;
                case BannerScript::Pace::Drip: {
                    auto* timer = new QTimer(socket);
                    auto sent = std::make_shared<qsizetype>(0);
                    QObject::connect(
                        timer, &QTimer::timeout, socket, [this, socket, timer, sent, clock] {
                            if (clock->elapsed() > kSendingBoundMs) {
                                timer->stop();
                                return;
                            }
                            const qsizetype at = (*sent)++;
                            socket->write(at < script_.answer.size() ? script_.answer.mid(at, 1)
                                                                     : QByteArray("a"));
                        });
                    timer->start(kDripIntervalMs);
                    break;
                }
                case BannerScript::Pace::Endless: {
                    auto filled = std::make_shared<qint64>(0);
                    const auto fill = [socket, filled, clock] {
                        while (socket->bytesToWrite() < kFillerPiece && *filled < kMostFiller &&
                               clock->elapsed() < kSendingBoundMs) {
                            socket->write(QByteArray(kFillerPiece, 'a'));
                            *filled += kFillerPiece;
                        }
                    };
                    socket->write(script_.answer);
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, fill);
                    fill();
                    break;
                }
            }
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            --open_;
            socket->disconnect();
            socket->deleteLater();
        });
        if (script_.speaksFirst) {
            send();
        }
        auto received = std::make_shared<QByteArray>();
        const auto read = [this, socket, received, send] {
            const QByteArray bytes = socket->readAll();
            bytesReceived_ += bytes.size();
            const bool headBefore = received->contains("\r\n\r\n");
            *received += bytes;
            if (!headBefore && received->contains("\r\n\r\n")) {
                requests_.append(*received);
                if (!script_.speaksFirst) {
                    send();
                }
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, read);
        // A TLS connection is handed over after its handshake, which may have
        // brought the request along already.
        if (socket->bytesAvailable() > 0) {
            read();
        }
    }
}

}  // namespace vantor::test
