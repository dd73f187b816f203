#pragma once

// A real MQTT broker (Debian's mosquitto) on 127.0.0.1 of the test's own
// network namespace, and a subscriber (mosquitto_sub) that keeps what it
// receives. Both are child processes ended with the objects.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace vantor::test {

class MqttBroker {
public:
    // Starts the broker on a free port; the test fails when it cannot.
    MqttBroker();
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    [[nodiscard]] int Port() const { return port_; }
    // The broker keeps nothing across a restart (no persistence).
    void Stop();
    bool Start();

private:
    QTemporaryDir dir_;
    QProcess broker_;
    int port_ = 0;
};

class MqttSubscriber {
public:
    // Subscribes to topicFilter and returns once the broker confirmed it.
    MqttSubscriber(int port, const QString& topicFilter);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // "topic payload" lines received so far.
    QStringList Messages();
    // Runs the event loop until a message on topic arrives (at most
    // timeoutMs); the payloads received on it so far.
    QStringList WaitForTopic(const QString& topic, int timeoutMs);

private:
    QProcess process_;
    QByteArray output_;
};

}  // namespace vantor::test
