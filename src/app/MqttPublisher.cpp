#include "app/MqttPublisher.h"

#include <mosquitto.h>

#include <QCoreApplication>
#include <QUrl>
#include <chrono>
#include <utility>

namespace vantor::app {
namespace {

constexpr int kKeepAliveSeconds = 60;
constexpr int kQos = 1;
// Reconnect tries: after 1 s, doubling up to 30 s.
constexpr unsigned kReconnectFirstSeconds = 1;
constexpr unsigned kReconnectMostSeconds = 30;

void InitialiseLibraryOnce() {
    static const int initialised = [] {
        mosquitto_lib_init();
        return 0;
    }();
    static_cast<void>(initialised);
}

}  // namespace

std::optional<MqttTarget> ParseMqttUrl(const QString& text, QString* error) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("mqtt") || url.host().isEmpty()) {
        *error = QStringLiteral("--mqtt takes mqtt://[user@]host[:port]/prefix");
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral(
            "--mqtt refuses a password in the address: give it in VANTOR_MQTT_PASSWORD or "
            "a file named by --mqtt-password-file");
        return std::nullopt;
    }
    MqttTarget target{url.host(), url.port(1883), url.userName(), url.path()};
    while (target.prefix.startsWith(QLatin1Char('/'))) {
        target.prefix.remove(0, 1);
    }
    while (target.prefix.endsWith(QLatin1Char('/'))) {
        target.prefix.chop(1);
    }
    if (target.prefix.isEmpty() || target.prefix.contains(QLatin1Char('#')) ||
        target.prefix.contains(QLatin1Char('+'))) {
        *error = QStringLiteral(
            "--mqtt takes a topic prefix without wildcards after the host, "
            "e.g. mqtt://broker/home/lan");
        return std::nullopt;
    }
    return target;
}

MqttPublisher::MqttPublisher(const MqttTarget& target, const QString& password, TellFailure tell)
    : target_(target), tell_(std::move(tell)) {
    InitialiseLibraryOnce();
    const QByteArray id =
        QStringLiteral("vantor-ipscan-%1").arg(QCoreApplication::applicationPid()).toUtf8();
    client_ = mosquitto_new(id.constData(), true, this);
    if (client_ == nullptr) {
        tell_(QStringLiteral("The MQTT client could not be made."));
        return;
    }
    mosquitto_connect_callback_set(client_, &MqttPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttPublisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &MqttPublisher::OnPublish);
    mosquitto_reconnect_delay_set(client_, kReconnectFirstSeconds, kReconnectMostSeconds, true);
    if (!target.user.isEmpty()) {
        const QByteArray user = target.user.toUtf8();
        const QByteArray secret = password.toUtf8();
        mosquitto_username_pw_set(client_, user.constData(),
                                  password.isEmpty() ? nullptr : secret.constData());
    }
    const QByteArray host = target.host.toUtf8();
    // The network thread retries a failed first connection as it does a lost one.
    const int result =
        mosquitto_connect_async(client_, host.constData(), target.port, kKeepAliveSeconds);
    if (result != MOSQ_ERR_SUCCESS && result != MOSQ_ERR_ERRNO) {
        tell_(QStringLiteral("MQTT: %1").arg(QString::fromUtf8(mosquitto_strerror(result))));
    }
    mosquitto_loop_start(client_);
}

MqttPublisher::~MqttPublisher() {
    if (client_ == nullptr) {
        return;
    }
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

bool MqttPublisher::WaitConnected(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return connectedChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return connected_; });
}

bool MqttPublisher::Publish(const QString& subtopic, const QByteArray& payload, bool retained) {
    if (client_ == nullptr) {
        return false;
    }
    const QByteArray topic = (target_.prefix + QLatin1Char('/') + subtopic).toUtf8();
    bool connected = false;
    {
        std::lock_guard lock(mutex_);
        connected = connected_;
    }
    // While the broker is away the client would queue every message without
    // bound, round after round; the first round after it is back tells anew.
    int result = MOSQ_ERR_NO_CONN;
    if (connected) {
        ++unacknowledged_;
        result =
            mosquitto_publish(client_, nullptr, topic.constData(), static_cast<int>(payload.size()),
                              payload.constData(), kQos, retained);
        if (result == MOSQ_ERR_SUCCESS) {
            return true;
        }
        --unacknowledged_;
    }
    std::lock_guard lock(mutex_);
    if (!std::exchange(toldNoConnection_, true)) {
        tell_(QStringLiteral("MQTT: nothing published to %1:%2 (%3); trying again in the "
                             "background.")
                  .arg(target_.host)
                  .arg(target_.port)
                  .arg(QString::fromUtf8(mosquitto_strerror(result))));
    }
    return false;
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int result) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(publisher->mutex_);
    publisher->connected_ = result == 0;
    if (publisher->connected_) {
        publisher->toldNoConnection_ = false;
    }
    publisher->connectedChanged_.notify_all();
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int) {
    auto* publisher = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(publisher->mutex_);
    publisher->connected_ = false;
    publisher->connectedChanged_.notify_all();
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int) {
    --static_cast<MqttPublisher*>(self)->unacknowledged_;
}

}  // namespace vantor::app
