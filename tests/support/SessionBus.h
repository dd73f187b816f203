#pragma once

// A D-Bus session bus of the test's own: dbus-daemon on a socket in a
// temporary folder, ended with the object. Services it starts on demand
// (the accessibility bus launcher, for one) get the environment given here.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace vantor::test {

class SessionBus {
public:
    explicit SessionBus(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // Empty when the daemon did not start.
    [[nodiscard]] const QString& Address() const { return address_; }
    // A connection of this process to the bus under its own name; every
    // call with the same name gives the same connection. Each is closed
    // before the bus ends.
    [[nodiscard]] QDBusConnection Connect(const QString& name);

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

}  // namespace vantor::test
