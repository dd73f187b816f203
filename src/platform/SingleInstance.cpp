#include "platform/SingleInstance.h"

#include <unistd.h>

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

namespace vantor::platform {
namespace {

// A message is three big-endian 32-bit words: its number and two parameters,
// both 0 for the activation message.
constexpr qsizetype kMessageSize = 12;

QByteArray EncodeMessage(quint32 message) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << message << quint32{0} << quint32{0};
    return bytes;
}

quint32 MessageNumber(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    quint32 message = 0;
    in >> message;
    return message;
}

}  // namespace

QString InstanceSocketName(const QString& className) {
    QString name;
    name.reserve(className.size() + 12);
    for (const QChar c : className) {
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        name += plain ? c : QChar(u'-');
    }
    return name + u'-' + QString::number(::getuid());
}

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::NotifyRunningInstance(int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    const QByteArray message = EncodeMessage(kShowInstanceMessage);
    if (socket.write(message) != message.size()) {
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            return false;
        }
    }
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen() {
    if (IsListening()) {
        return true;
    }
    auto* server = new QLocalServer(this);
    // No socket options: with them the server binds elsewhere and renames its
    // socket into place, which would silently take the name from a live
    // instance. A plain bind fails while the file exists.
    if (!server->listen(socketName_)) {
        // The name is taken. If nobody answers on it, it is the socket file of
        // an instance that ended without removing it.
        QLocalSocket probe;
        probe.connectToServer(socketName_);
        const bool alive = probe.waitForConnected(1000);
        probe.abort();
        if (alive || !QLocalServer::removeServer(socketName_) || !server->listen(socketName_)) {
            delete server;
            return false;
        }
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    return true;
}

SingleInstance::Role SingleInstance::ClaimOrNotify() {
    if (NotifyRunningInstance()) {
        return Role::Second;
    }
    if (Listen()) {
        return Role::First;
    }
    // Another start may have taken the name between the two steps.
    return NotifyRunningInstance() ? Role::Second : Role::Unguarded;
}

bool SingleInstance::IsListening() const {
    return server_ != nullptr && server_->isListening();
}

void SingleInstance::AcceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        pending_.insert(socket, {});
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadMessages(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            ReadMessages(socket);
            pending_.remove(socket);
            socket->deleteLater();
        });
        ReadMessages(socket);
    }
}

void SingleInstance::ReadMessages(QLocalSocket* socket) {
    auto found = pending_.find(socket);
    if (found == pending_.end()) {
        return;
    }
    QByteArray& buffer = found.value();
    buffer += socket->readAll();
    while (buffer.size() >= kMessageSize) {
        const quint32 message = MessageNumber(buffer.first(kMessageSize));
        buffer.remove(0, kMessageSize);
        if (message == kShowInstanceMessage) {
            emit showRequested();
        }
    }
}

}  // namespace vantor::platform
