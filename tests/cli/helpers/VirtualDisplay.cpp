#include "VirtualDisplay.h"

#include <unistd.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

namespace vantor::test {

VirtualDisplay::VirtualDisplay(const QString& workDir, const QString& tag)
    : numberFile_(workDir + "/" + tag) {
    QFile file(numberFile_);
    file.open(QIODevice::WriteOnly);
    const int fd = file.handle();
    server_.setChildProcessModifier([fd] { ::dup2(fd, 3); });
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -noreset: a server regenerates when its last client leaves, and a
    // client that connects meanwhile is turned away.
    server_.start(
        "Xvfb", {"-displayfd", "3", "-noreset", "-screen", "0", "1024x700x24", "-nolisten", "tcp"});
    started_ = server_.waitForStarted(10000);
    file.close();
    started_ = started_ && QTest::qWaitFor([this] { return !ReadNumber().isEmpty(); }, 15000);
    display_ = ":" + ReadNumber();
    // A client that really connects shows the server is ready for the
    // program, whatever the load on the machine.
    started_ = started_ && QTest::qWaitFor(
                               [this] {
                                   int code = -1;
                                   Client("xdpyinfo", {}, &code);
                                   return code == 0;
                               },
                               15000);
}

VirtualDisplay::~VirtualDisplay() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

QByteArray VirtualDisplay::Client(const QString& program, const QStringList& arguments,
                                  int* exitCode) const {
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    client.setProcessEnvironment(environment);
    client.start(program, arguments);
    const bool ended = client.waitForFinished(20000);
    if (exitCode != nullptr) {
        *exitCode = ended && client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    }
    return client.readAllStandardOutput();
}

QString VirtualDisplay::ReadNumber() const {
    QFile file(numberFile_);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed()
                                          : QString();
}

}  // namespace vantor::test
