#include "PortAnswer.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <algorithm>
#include <utility>

#include "hostinfo/BannerText.h"

namespace vantor::hostinfo {

namespace {

// Read from the socket in pieces of this size, so that no more is taken off
// it than the reader still wants.
constexpr qint64 kReadPiece = 8 * 1024;

}  // namespace

QByteArray HttpRequestFor(const QHostAddress& address, quint16 port) {
    QByteArray host = address.toString().toLatin1();
    if (port != kHttpPort && port != kHttpsPort) {
        host += ':' + QByteArray::number(port);
    }
    return "GET / HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: vantor-ipscan\r\nAccept: text/html\r\n"
           "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

PortAnswer::PortAnswer(QHostAddress address, quint16 port, std::function<void()> ended)
    : address_(std::move(address)), port_(port), onEnded_(std::move(ended)) {}

PortAnswer::~PortAnswer() {
    Close();
}

void PortAnswer::Start() {
    if (port_ == kHttpsPort) {
        auto tls = std::make_unique<QSslSocket>();
        // Nothing is trusted or sent that matters: the certificate is only read.
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(tls.get(), &QSslSocket::encrypted, tls.get(), [this] { Encrypted(); });
        socket_ = std::move(tls);
    } else {
        socket_ = std::make_unique<QTcpSocket>();
    }
    // Qt buffers no more than the reader can take.
    socket_->setReadBufferSize(kHttpHeadLimit + kHttpBodyLimit);
    QTcpSocket* socket = socket_.get();
    QObject::connect(socket, &QTcpSocket::connected, socket, [this] { Connected(); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this] { Read(); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { End(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [this] { End(); });
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        tls->connectToHostEncrypted(address_.toString(), port_);
    } else {
        socket->connectToHost(address_, port_);
    }
}

void PortAnswer::Connected() {
    if (IsWeb() && port_ != kHttpsPort) {
        socket_->write(HttpRequestFor(address_, port_));
    }
}

void PortAnswer::Encrypted() {
    auto* tls = static_cast<QSslSocket*>(socket_.get());
    const QStringList names = tls->peerCertificate().subjectInfo(QSslCertificate::CommonName);
    if (!names.isEmpty()) {
        tlsSubject_ = CleanBannerText(names.front());
    }
    tls->write(HttpRequestFor(address_, port_));
}

void PortAnswer::Read() {
    if (!ended_ && !Take()) {
        End();
    }
}

bool PortAnswer::Take() {
    bool wantsMore = true;
    while (wantsMore && socket_->bytesAvailable() > 0) {
        if (IsWeb()) {
            wantsMore = http_.Feed(socket_->read(kReadPiece));
        } else {
            sshLine_ += socket_->read(kSshBannerLimit - sshLine_.size());
            wantsMore = !sshLine_.contains('\n') && sshLine_.size() < kSshBannerLimit;
        }
    }
    return wantsMore;
}

void PortAnswer::End() {
    if (ended_) {
        return;
    }
    Close();
    if (onEnded_) {
        onEnded_();
    }
}

void PortAnswer::Close() {
    if (ended_) {
        return;
    }
    ended_ = true;
    if (socket_) {
        // Bytes already buffered still count; nothing more is read.
        Take();
        socket_->disconnect();
        socket_->abort();
    }
}

void PortAnswer::AddTo(engine::DeviceEvidence& evidence) const {
    if (!IsWeb()) {
        const QString banner = ParseSshBanner(sshLine_);
        if (!banner.isEmpty()) {
            evidence.sshBanner = banner;
        }
        return;
    }
    const HttpAnswer answer = http_.Answer();
    if (answer.server.isEmpty() && answer.title.isEmpty() && tlsSubject_.isEmpty()) {
        return;
    }
    evidence.http.append(engine::HttpEvidence{port_, answer.title, answer.server, tlsSubject_});
}

}  // namespace vantor::hostinfo
