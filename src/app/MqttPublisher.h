#pragma once

// Changes and presence for MQTT clients (Home Assistant and the like),
// through libmosquitto. Its network thread connects in the background and
// reconnects by itself, so a broker that is down or restarts never holds up
// a scan: what cannot be sent is told and the next round tries again.
//
//   <prefix>/changes               each round's changes JSON
//   <prefix>/device/<mac|address>  retained: {label, address, vendor, online}

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app/ChangeHook.h"

struct mosquitto;

namespace vantor::app {

struct MqttTarget {
    QString host;
    int port = 1883;
    QString user;
    QString prefix;
};

// mqtt://[user@]host[:port]/prefix; *error says why not. A password in the
// address is refused: it comes from the environment or a file instead.
std::optional<MqttTarget> ParseMqttUrl(const QString& text, QString* error);

class MqttPublisher {
public:
    // Starts connecting at once.
    MqttPublisher(const MqttTarget& target, const QString& password, TellFailure tell);
    // Waits briefly for the network thread, then ends it.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    const MqttTarget& Target() const { return target_; }

    // Hands a message to the network thread (at least once); false, told
    // once until connected again, while the broker cannot be reached.
    bool Publish(const QString& subtopic, const QByteArray& payload, bool retained);
    // The broker has acknowledged every message handed over.
    [[nodiscard]] bool Idle() const { return unacknowledged_.load() == 0; }
    // Waits up to timeoutMs for the connection.
    bool WaitConnected(int timeoutMs);

private:
    static void OnConnect(mosquitto*, void* self, int result);
    static void OnDisconnect(mosquitto*, void* self, int result);
    static void OnPublish(mosquitto*, void* self, int messageId);

    const MqttTarget target_;
    const TellFailure tell_;
    mosquitto* client_ = nullptr;
    std::atomic<int> unacknowledged_{0};
    std::mutex mutex_;
    std::condition_variable connectedChanged_;
    bool connected_ = false;
    bool toldNoConnection_ = false;  // told once until it connects again
};

}  // namespace vantor::app
