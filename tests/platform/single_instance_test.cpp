#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "platform/SingleInstance.h"

namespace vantor::platform {
namespace {

QString UniqueName(const char* tag) {
    return InstanceSocketName(QStringLiteral("single instance test %1 %2")
                                  .arg(QLatin1String(tag))
                                  .arg(QCoreApplication::applicationPid()));
}

// Leaves a socket file behind exactly as a crashed instance does: bound,
// listened on, closed, never unlinked.
void LeaveStaleSocketFile(const QString& name) {
    const QByteArray path = QDir(QDir::tempPath()).filePath(name).toLocal8Bit();
    ::unlink(path.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(path)));
}

QByteArray Message(quint32 number) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << number << quint32{0} << quint32{0};
    return bytes;
}

TEST(SingleInstance, SocketNameIsTheClassNameMadeSafeAndPerUser) {
    EXPECT_EQ(InstanceSocketName(kInstanceClassName),
              QStringLiteral("Kelvane-IP-Scanner-Made-by-Brackel-Software-%1").arg(::getuid()));
    EXPECT_EQ(InstanceSocketName(QStringLiteral("a/b\\c:d é")),
              QStringLiteral("a-b-c-d---%1").arg(::getuid()));
}

TEST(SingleInstance, SecondStartShowsTheFirstAndDoesNotTakeItsPlace) {
    const QString name = UniqueName("second");
    SingleInstance first(name);
    ASSERT_EQ(first.ClaimOrNotify(), SingleInstance::Role::First);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(name);
    EXPECT_EQ(second.ClaimOrNotify(), SingleInstance::Role::Second);
    EXPECT_FALSE(second.IsListening());
    ASSERT_TRUE(shown.wait(5000));

    // A live instance's socket is never removed by a later start.
    EXPECT_FALSE(second.Listen());
    EXPECT_TRUE(first.IsListening());
    SingleInstance third(name);
    EXPECT_EQ(third.ClaimOrNotify(), SingleInstance::Role::Second);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 5000);
}

TEST(SingleInstance, StaleSocketFromACrashDoesNotStopTheNextStart) {
    const QString name = UniqueName("stale");
    LeaveStaleSocketFile(name);
    SingleInstance next(name);
    EXPECT_FALSE(next.NotifyRunningInstance(500));
    ASSERT_EQ(next.ClaimOrNotify(), SingleInstance::Role::First);
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    SingleInstance later(name);
    EXPECT_EQ(later.ClaimOrNotify(), SingleInstance::Role::Second);
    EXPECT_TRUE(shown.wait(5000));
}

TEST(SingleInstance, MessagesAreReadWholeAndOnlyActivationShows) {
    const QString name = UniqueName("framing");
    SingleInstance instance(name);
    ASSERT_TRUE(instance.Listen());
    QSignalSpy shown(&instance, &SingleInstance::showRequested);

    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(2000));
    const QByteArray activation = Message(kShowInstanceMessage);
    client.write(Message(0x1234) + activation.first(5));
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    QTest::qWait(100);
    EXPECT_EQ(shown.count(), 0);
    client.write(activation.sliced(5));
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    ASSERT_TRUE(shown.wait(5000));
    client.disconnectFromServer();
    QTest::qWait(100);
    EXPECT_EQ(shown.count(), 1);
}

}  // namespace
}  // namespace vantor::platform
