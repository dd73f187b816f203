#include "MqttBroker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace vantor::test {
namespace {

int FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    return probe.serverPort();
}

bool Accepts(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    return socket.waitForConnected(200);
}

}  // namespace

MqttBroker::MqttBroker() : port_(FreePort()) {
    QFile config(dir_.filePath(QStringLiteral("mosquitto.conf")));
    EXPECT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n")
                     .arg(port_)
                     .toUtf8());
    config.close();
    EXPECT_TRUE(Start()) << "mosquitto did not start (package mosquitto)";
}

MqttBroker::~MqttBroker() {
    Stop();
}

bool MqttBroker::Start() {
    broker_.setStandardErrorFile(QProcess::nullDevice());
    broker_.start(QStringLiteral("mosquitto"),
                  {QStringLiteral("-c"), dir_.filePath(QStringLiteral("mosquitto.conf"))});
    if (!broker_.waitForStarted(5000)) {
        return false;
    }
    return QTest::qWaitFor([this] { return Accepts(port_); }, 10000);
}

void MqttBroker::Stop() {
    if (broker_.state() == QProcess::NotRunning) {
        return;
    }
    broker_.terminate();
    if (!broker_.waitForFinished(5000)) {
        broker_.kill();
        broker_.waitForFinished(5000);
    }
}

MqttSubscriber::MqttSubscriber(int port, const QString& topicFilter) {
    // -d tells when the subscription is confirmed, before any message is
    // published that it must not miss.
    // stdbuf: its output is a pipe here, which the C library would buffer.
    process_.start(QStringLiteral("stdbuf"),
                   {QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"), QStringLiteral("-h"),
                    QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                    QStringLiteral("-d"), QStringLiteral("-v"), QStringLiteral("-t"), topicFilter});
    EXPECT_TRUE(process_.waitForStarted(5000)) << "mosquitto_sub (package mosquitto-clients)";
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            output_ += process_.readAllStandardOutput();
            return output_.contains("SUBACK");
        },
        10000))
        << output_.constData();
}

MqttSubscriber::~MqttSubscriber() {
    process_.kill();
    process_.waitForFinished(5000);
}

QStringList MqttSubscriber::Messages() {
    output_ += process_.readAllStandardOutput();
    QStringList messages;
    for (const QByteArray& line : output_.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("Client ") && !line.startsWith("Subscribed")) {
            messages << QString::fromUtf8(line);
        }
    }
    return messages;
}

QStringList MqttSubscriber::WaitForTopic(const QString& topic, int timeoutMs) {
    QStringList payloads;
    const QString start = topic + QLatin1Char(' ');
    static_cast<void>(QTest::qWaitFor(
        [&] {
            payloads.clear();
            for (const QString& message : Messages()) {
                if (message.startsWith(start)) {
                    payloads << message.mid(start.size());
                }
            }
            return !payloads.isEmpty();
        },
        timeoutMs));
    return payloads;
}

}  // namespace vantor::test
