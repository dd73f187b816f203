#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

namespace vantor::platform {
namespace {

// A message is three big-endian 32-bit words: its number and two parameters,
// both 0 for the activation message.
constexpr qsizetype kMessageSize = 12;
// Between two tries to reach a holder that is still starting up.
constexpr std::chrono::milliseconds kRetryPause{20};
constexpr std::chrono::milliseconds kConnectTry{250};
constexpr int kListenBacklog = 1024;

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

QString Environment(const char* name) {
    return qEnvironmentVariable(name);
}

}  // namespace

QString SafeFileNamePart(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        safe += plain ? c : QChar(u'-');
    }
    return safe;
}

QString DisplayName() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const QString value = Environment(name);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return QStringLiteral("none");
}

QString InstanceBaseName(const QString& className, const QString& display) {
    return SafeFileNamePart(className) + u'-' + QString::number(::getuid()) + u'-' +
           SafeFileNamePart(display);
}

InstancePaths InstancePathsIn(const QString& folder, const QString& display) {
    const QString base = QDir(folder).filePath(InstanceBaseName(kInstanceClassName, display));
    return {base + QStringLiteral(".lock"), base + QStringLiteral(".socket")};
}

InstancePaths DefaultInstancePaths() {
    return InstancePathsIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

SingleInstance::SingleInstance(InstancePaths paths, QObject* parent)
    : QObject(parent), paths_(std::move(paths)) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        // Still the holder: the socket file is ours to remove.
        server_->close();
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
}

SingleInstance::Lock SingleInstance::TryLock() {
    if (lockFd_ >= 0) {
        return Lock::Taken;
    }
    const QByteArray path = QFile::encodeName(paths_.lockFile);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return Lock::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Lock::Busy : Lock::Failed;
    }
    lockFd_ = fd;
    return Lock::Taken;
}

bool SingleInstance::Listen() {
    if (IsListening()) {
        return true;
    }
    // Only the lock holder gets here, so a socket file left at the name
    // belongs to a holder that has ended.
    QLocalServer::removeServer(paths_.socket);
    // No socket options: with them Qt binds elsewhere and renames the socket
    // into place. The runtime folder is the user's own in any case.
    auto server = std::make_unique<QLocalServer>(this);
    // Many starts at once all queue their connections before the holder's
    // event loop runs; Qt's default backlog of 50 would turn the rest away.
    server->setListenBacklogSize(kListenBacklog);
    if (!server->listen(paths_.socket)) {
        return false;
    }
    server_ = server.release();
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    return true;
}

bool SingleInstance::NotifyHolder(std::chrono::milliseconds timeout) const {
    QLocalSocket socket;
    socket.connectToServer(paths_.socket);
    const int ms = static_cast<int>(timeout.count());
    if (!socket.waitForConnected(ms)) {
        return false;
    }
    const QByteArray message = EncodeMessage(kShowInstanceMessage);
    if (socket.write(message) != message.size()) {
        return false;
    }
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(ms)) {
            return false;
        }
    }
    socket.disconnectFromServer();
    return true;
}

SingleInstance::Role SingleInstance::ClaimOrNotify(std::chrono::milliseconds reachFor) {
    const QDeadlineTimer deadline(reachFor);
    for (;;) {
        switch (TryLock()) {
            case Lock::Taken:
                return Listen() ? Role::First : Role::Unguarded;
            case Lock::Failed:
                return NotifyHolder(kConnectTry) ? Role::Second : Role::Unguarded;
            case Lock::Busy:
                break;
        }
        // The holder may still be on its way to listening.
        const std::chrono::milliseconds left(std::max<qint64>(1, deadline.remainingTime()));
        if (NotifyHolder(std::min(kConnectTry, left))) {
            return Role::Second;
        }
        if (deadline.hasExpired()) {
            return Role::Unreachable;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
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
