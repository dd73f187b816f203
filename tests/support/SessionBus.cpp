#include "support/SessionBus.h"

#include <QDeadlineTimer>

namespace vantor::test {

SessionBus::SessionBus(const QProcessEnvironment& environment) {
    if (!dir_.isValid()) {
        return;
    }
    daemon_.setProcessEnvironment(environment);
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon_.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
         QStringLiteral("--address=unix:path=") + dir_.filePath(QStringLiteral("bus"))});
    if (!daemon_.waitForStarted(10000)) {
        return;
    }
    // The daemon prints its address once it listens.
    const QDeadlineTimer deadline(20000);
    while (!daemon_.canReadLine() && !deadline.hasExpired() &&
           daemon_.state() == QProcess::Running) {
        daemon_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    }
    if (daemon_.canReadLine()) {
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
    }
}

SessionBus::~SessionBus() {
    for (const QString& name : connections_) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (daemon_.state() == QProcess::NotRunning) {
        return;
    }
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

QDBusConnection SessionBus::Connect(const QString& name) {
    if (!connections_.contains(name)) {
        connections_.append(name);
    }
    return QDBusConnection::connectToBus(address_, name);
}

}  // namespace vantor::test
