#pragma once

// One connection to an open port whose answer tells what the host is: the web
// ports get "GET /" (443 over TLS, taking the certificate's subject name
// too), the SSH port is only listened to for its version line. The answer is
// read within the limits of its reader; the connection ends when nothing more
// is wanted, when the peer closes or fails, or when its owner closes it.
// Main thread: Qt's sockets run on its event loop and never block it.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <functional>
#include <memory>

#include "engine/DeviceEvidence.h"
#include "hostinfo/HttpAnswer.h"

namespace vantor::hostinfo {

inline constexpr quint16 kSshPort = 22;
inline constexpr quint16 kHttpPort = 80;
inline constexpr quint16 kHttpsPort = 443;
inline constexpr quint16 kHttpAlternatePort = 8080;

// The request sent to a web port: the host named by its address (and the
// port, when not the scheme's own), nothing compressed, closed after one answer.
QByteArray HttpRequestFor(const QHostAddress& address, quint16 port);

class PortAnswer {
public:
    // ended runs once, when the connection ends by itself (not after Close).
    PortAnswer(QHostAddress address, quint16 port, std::function<void()> ended);
    ~PortAnswer();
    PortAnswer(const PortAnswer&) = delete;
    PortAnswer& operator=(const PortAnswer&) = delete;

    void Start();
    // Ends the connection now, keeping what was read; ended does not run.
    void Close();
    [[nodiscard]] bool HasEnded() const { return ended_; }
    [[nodiscard]] quint16 Port() const { return port_; }
    // What was read so far, added to the host's evidence.
    void AddTo(engine::DeviceEvidence& evidence) const;

private:
    void Connected();
    void Encrypted();
    void Read();
    // Takes what the socket holds; false once the answer needs no more.
    bool Take();
    void End();
    [[nodiscard]] bool IsWeb() const { return port_ != kSshPort; }

    QHostAddress address_;
    quint16 port_;
    std::function<void()> onEnded_;
    std::unique_ptr<QTcpSocket> socket_;
    HttpAnswerReader http_;
    QByteArray sshLine_;
    QString tlsSubject_;
    bool ended_ = false;
};

}  // namespace vantor::hostinfo
