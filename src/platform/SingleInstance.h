#pragma once

// One running instance per user. The first start listens on a local socket
// named after the main window's class name; a later start finds it, sends the
// activation message and leaves, and the first instance brings its window to
// the front.
//
// The socket file lives in the temporary directory and carries the user id,
// so that two users of one machine each get their own instance. A socket file
// left behind by a crashed instance refuses connections; the next start
// removes it and takes the name over.

#include <QHash>
#include <QObject>
#include <QString>
#include <QtGlobal>

class QLocalServer;
class QLocalSocket;

namespace vantor::platform {

// The main window's class name, from which the socket name is made.
inline const QString kInstanceClassName =
    QStringLiteral("Kelvane IP Scanner Made by Brackel Software");

// The message a second start sends: "show the window".
inline constexpr quint32 kShowInstanceMessage = 0x2610;

// A socket name made from text: every character other than an ASCII letter
// or digit becomes "-", and "-" and the user id are appended.
QString InstanceSocketName(const QString& className);

class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QString socketName = InstanceSocketName(kInstanceClassName),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    [[nodiscard]] const QString& SocketName() const { return socketName_; }

    // Tells a running instance to show itself. True when one took the message;
    // this process should then end without a window of its own.
    [[nodiscard]] bool NotifyRunningInstance(int timeoutMs = 2000) const;

    // Becomes the running instance: removes a stale socket file and listens.
    // False when the name cannot be taken (another instance won the race, or
    // the directory refuses).
    bool Listen();

    enum class Role {
        First,      // this process listens: it is the running instance
        Second,     // a running instance was told to show itself
        Unguarded,  // neither could be done (e.g. no writable temporary directory)
    };
    // Start-up in one call.
    Role ClaimOrNotify();

    [[nodiscard]] bool IsListening() const;

signals:
    // A later start asked for the window (message kShowInstanceMessage).
    void showRequested();

private:
    void AcceptConnections();
    void ReadMessages(QLocalSocket* socket);

    QString socketName_;
    QLocalServer* server_ = nullptr;
    QHash<QLocalSocket*, QByteArray> pending_;
};

}  // namespace vantor::platform
