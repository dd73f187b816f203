#pragma once

// One running instance per user and display. A start is the running instance
// only while it holds an exclusive lock on a file in the user's runtime
// folder; the lock is the kernel's (flock), so it goes with the process,
// however that ends. The holder listens on a local socket beside the lock
// file. A start that cannot take the lock sends the activation message to
// the holder and leaves; the holder brings its window to the front.
//
// Both files are named after the main window's class name, the user and the
// display, so that two users, or one user on two displays, each get a window
// of their own. Only the lock holder ever removes the socket file: the socket
// of a live holder is never taken over.

#include <QHash>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace vantor::platform {

// The main window's class name, from which the file names are made.
inline const QString kInstanceClassName =
    QStringLiteral("Kelvane IP Scanner Made by Brackel Software");

// The message a later start sends: "show the window".
inline constexpr quint32 kShowInstanceMessage = 0x2610;

// How long a start that cannot take the lock tries to reach the holder.
inline constexpr std::chrono::milliseconds kReachHolderFor{2000};

// Text made safe for a file name: every character other than an ASCII letter
// or digit becomes "-".
QString SafeFileNamePart(const QString& text);

// The display this process shows its windows on: $DISPLAY, else
// $WAYLAND_DISPLAY, else "none".
QString DisplayName();

// A name made from the class name, the user id and the display.
QString InstanceBaseName(const QString& className, const QString& display);

struct InstancePaths {
    QString lockFile;
    QString socket;
};

// The lock file and socket of this user on this display in `folder`.
InstancePaths InstancePathsIn(const QString& folder, const QString& display = DisplayName());

// The same in the user's runtime folder ($XDG_RUNTIME_DIR, or Qt's private
// fallback for it).
InstancePaths DefaultInstancePaths();

class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(InstancePaths paths = DefaultInstancePaths(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    [[nodiscard]] const InstancePaths& Paths() const { return paths_; }

    enum class Role {
        First,        // holds the lock and listens: this is the running instance
        Second,       // the holder was told to show itself; end without a window
        Unreachable,  // another process holds the lock but did not answer in time
        Unguarded,    // no lock could be had (no usable runtime folder)
    };
    // Start-up in one call: takes the lock, or reaches the holder within
    // `reachFor` (taking the lock after all if the holder ends meanwhile).
    Role ClaimOrNotify(std::chrono::milliseconds reachFor = kReachHolderFor);

    [[nodiscard]] bool HoldsLock() const { return lockFd_ >= 0; }
    [[nodiscard]] bool IsListening() const;

signals:
    // A later start asked for the window (message kShowInstanceMessage).
    void showRequested();

private:
    enum class Lock { Taken, Busy, Failed };
    Lock TryLock();
    bool Listen();
    bool NotifyHolder(std::chrono::milliseconds timeout) const;
    void AcceptConnections();
    void ReadMessages(QLocalSocket* socket);

    InstancePaths paths_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> pending_;
};

}  // namespace vantor::platform
