#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/SingleInstance.h"
#include "support/QtPrinters.h"

namespace vantor::platform {
namespace {

using namespace std::chrono_literals;

// Leaves a socket file behind exactly as a crashed instance does: bound,
// listened on, closed, never unlinked.
void LeaveStaleSocketFile(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(bytes.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), bytes.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

// Holds the lock file as a running instance does, without listening: a
// holder that has hung before it could answer.
class SilentHolder {
public:
    explicit SilentHolder(const QString& lockFile)
        : fd_(::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~SilentHolder() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentHolder(const SilentHolder&) = delete;
    SilentHolder& operator=(const SilentHolder&) = delete;
    [[nodiscard]] bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

QByteArray Message(quint32 number) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << number << quint32{0} << quint32{0};
    return bytes;
}

class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    InstancePaths Paths(const QString& display = QStringLiteral(":7")) const {
        return InstancePathsIn(dir_.path(), display);
    }
    QTemporaryDir dir_;
};

TEST(SingleInstanceNames, FilesAreNamedByClassUserAndDisplay) {
    const QString user = QString::number(::getuid());
    EXPECT_EQ(InstanceBaseName(kInstanceClassName, QStringLiteral(":0.1")),
              "Kelvane-IP-Scanner-Made-by-Brackel-Software-" + user + "--0-1");
    EXPECT_EQ(SafeFileNamePart(QStringLiteral("a/b\\c:d é")), "a-b-c-d--");
    const InstancePaths paths = InstancePathsIn(QStringLiteral("/run/user/7"), "wayland-0");
    const QString base =
        "/run/user/7/Kelvane-IP-Scanner-Made-by-Brackel-Software-" + user + "-wayland-0";
    EXPECT_EQ(paths.lockFile, base + ".lock");
    EXPECT_EQ(paths.socket, base + ".socket");
}

TEST_F(SingleInstanceTest, LaterStartsShowTheHolderAndNeverTakeItsPlace) {
    SingleInstance first(Paths());
    ASSERT_EQ(first.ClaimOrNotify(), SingleInstance::Role::First);
    EXPECT_TRUE(first.HoldsLock());
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    for (int start = 1; start <= 2; ++start) {
        SingleInstance later(Paths());
        EXPECT_EQ(later.ClaimOrNotify(), SingleInstance::Role::Second) << start;
        EXPECT_FALSE(later.HoldsLock());
        EXPECT_FALSE(later.IsListening());
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), start, 5000);
    }
    EXPECT_TRUE(first.IsListening());
    EXPECT_TRUE(QFileInfo::exists(first.Paths().socket));
}

TEST_F(SingleInstanceTest, AnotherDisplayGetsAnInstanceOfItsOwn) {
    SingleInstance onSeven(Paths(":7"));
    SingleInstance onEight(Paths(":8"));
    EXPECT_EQ(onSeven.ClaimOrNotify(), SingleInstance::Role::First);
    EXPECT_EQ(onEight.ClaimOrNotify(), SingleInstance::Role::First);
}

// A socket file without a live holder, as a crash leaves it, is no obstacle:
// the lock is free, so the next start removes the file and listens.
TEST_F(SingleInstanceTest, SocketLeftByACrashDoesNotStopTheNextStart) {
    LeaveStaleSocketFile(Paths().socket);
    SingleInstance next(Paths());
    ASSERT_EQ(next.ClaimOrNotify(50ms), SingleInstance::Role::First);
    QSignalSpy shown(&next, &SingleInstance::showRequested);
    SingleInstance later(Paths());
    EXPECT_EQ(later.ClaimOrNotify(), SingleInstance::Role::Second);
    EXPECT_TRUE(shown.wait(5000));
}

// A holder that keeps the lock but never answers: the later start tries for
// the time it is given, then gives up, and leaves the holder's socket file
// where it is.
TEST_F(SingleInstanceTest, HolderThatDoesNotAnswerIsLeftAloneAfterTheWait) {
    LeaveStaleSocketFile(Paths().socket);
    const SilentHolder holder(Paths().lockFile);
    ASSERT_TRUE(holder.Locked());
    SingleInstance later(Paths());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(later.ClaimOrNotify(300ms), SingleInstance::Role::Unreachable);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_FALSE(later.HoldsLock());
    EXPECT_FALSE(later.IsListening());
    EXPECT_TRUE(QFileInfo::exists(Paths().socket));
}

// The holder ends while a later start is waiting for it: the waiting start
// takes the lock and becomes the running instance.
TEST_F(SingleInstanceTest, WaitingStartTakesOverWhenTheHolderEnds) {
    auto holder = std::make_unique<SilentHolder>(Paths().lockFile);
    ASSERT_TRUE(holder->Locked());
    SingleInstance later(Paths());
    // The wait runs no event loop; the holder ends from another thread a
    // moment into it (if it ends sooner, the start simply finds the lock free).
    std::thread ender([&holder] {
        std::this_thread::sleep_for(100ms);
        holder.reset();
    });
    EXPECT_EQ(later.ClaimOrNotify(5s), SingleInstance::Role::First);
    ender.join();
    EXPECT_TRUE(later.IsListening());
}

TEST_F(SingleInstanceTest, LockAndSocketGoWithTheHolder) {
    {
        SingleInstance first(Paths());
        ASSERT_EQ(first.ClaimOrNotify(), SingleInstance::Role::First);
    }
    EXPECT_FALSE(QFileInfo::exists(Paths().socket));
    SingleInstance next(Paths());
    EXPECT_EQ(next.ClaimOrNotify(50ms), SingleInstance::Role::First);
}

TEST_F(SingleInstanceTest, MessagesAreReadWholeAndOnlyActivationShows) {
    SingleInstance instance(Paths());
    ASSERT_EQ(instance.ClaimOrNotify(), SingleInstance::Role::First);
    QSignalSpy shown(&instance, &SingleInstance::showRequested);

    QLocalSocket client;
    client.connectToServer(instance.Paths().socket);
    ASSERT_TRUE(client.waitForConnected(2000));
    const QByteArray activation = Message(kShowInstanceMessage);
    // Another message, then an activation split in two writes, then one more.
    client.write(Message(0x1234) + activation.first(5));
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    client.write(activation.sliced(5));
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    ASSERT_TRUE(shown.wait(5000));
    client.write(activation);
    ASSERT_TRUE(client.waitForBytesWritten(2000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, 5000);
    client.disconnectFromServer();
    EXPECT_EQ(shown.count(), 2);
}

}  // namespace
}  // namespace vantor::platform
