#include "app/ChangeTeller.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "app/MqttPublisher.h"
#include "app/WebhookPoster.h"

namespace vantor::app {
namespace {

int LimitFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

std::optional<QString> ReadPasswordFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the MQTT password file \"%1\": %2")
                     .arg(path, file.errorString());
        return std::nullopt;
    }
    // The first line, without its end.
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

}  // namespace

TellingLimits TellingLimits::FromEnvironment() {
    TellingLimits limits;
    limits.commandMs = LimitFromEnvironment("VANTOR_CHANGE_COMMAND_LIMIT_MS", limits.commandMs);
    limits.deliveryMs = LimitFromEnvironment("VANTOR_NOTIFY_LIMIT_MS", limits.deliveryMs);
    return limits;
}

ChangeTeller::ChangeTeller(TellFailure tell, TellingLimits limits)
    : tell_(std::move(tell)), limits_(limits) {}

ChangeTeller::~ChangeTeller() = default;

std::unique_ptr<ChangeTeller> ChangeTeller::Make(const TellingRequest& request,
                                                 const QString& mqttPassword, TellFailure tell,
                                                 QString* error) {
    std::unique_ptr<ChangeTeller> teller(
        new ChangeTeller(std::move(tell), TellingLimits::FromEnvironment()));
    if (!request.command.isEmpty()) {
        auto words = CommandWords(request.command);
        if (!words) {
            *error = QStringLiteral(
                "--on-change takes a command (quotes as in a shell, each "
                "one closed)");
            return nullptr;
        }
        teller->hook_ =
            std::make_unique<ChangeHook>(*words, teller->limits_.commandMs, teller->tell_);
    }
    if (!request.notifyUrl.isEmpty()) {
        if (auto problem = NotifyUrlProblem(request.notifyUrl)) {
            *error = *problem;
            return nullptr;
        }
        HttpHeaders headers;
        if (!request.notifyHeaders.isEmpty()) {
            auto read = ReadHeaderFile(request.notifyHeaders, error);
            if (!read) {
                return nullptr;
            }
            headers = *read;
        }
        teller->poster_ = std::make_unique<WebhookPoster>(
            QUrl(request.notifyUrl), headers, teller->limits_.deliveryMs, teller->tell_);
    }
    if (!request.mqttUrl.isEmpty()) {
        auto target = ParseMqttUrl(request.mqttUrl, error);
        if (!target) {
            return nullptr;
        }
        QString password = mqttPassword;
        if (!request.mqttPasswordFile.isEmpty()) {
            auto read = ReadPasswordFile(request.mqttPasswordFile, error);
            if (!read) {
                return nullptr;
            }
            password = *read;
        }
        teller->mqtt_ = std::make_unique<MqttPublisher>(*target, password, teller->tell_);
    }
    return teller;
}

void ChangeTeller::Tell(const ChangeReport& report, const std::vector<Presence>& presence) {
    if (mqtt_ && !std::exchange(toldBefore_, true)) {
        // The client connects while the first scan runs; a scan quicker than
        // that waits a moment for it, once.
        mqtt_->WaitConnected(limits_.deliveryMs / 5);
    }
    if (mqtt_) {
        for (const Presence& device : presence) {
            mqtt_->Publish(QStringLiteral("device/") + device.key, PresenceJson(device), true);
        }
    }
    if (!report.counts.Any()) {
        return;
    }
    if (hook_) {
        hook_->Run(report);
    }
    if (poster_) {
        poster_->Post(report.json);
    }
    if (mqtt_) {
        mqtt_->Publish(QStringLiteral("changes"), report.json, false);
    }
}

bool ChangeTeller::Idle() const {
    return (!hook_ || hook_->Idle()) && (!poster_ || poster_->Idle()) && (!mqtt_ || mqtt_->Idle());
}

void ChangeTeller::WaitForDeliveries() {
    // The command has its own, longer limit; the rest share the delivery limit.
    const QDeadlineTimer deadline(limits_.deliveryMs);
    const QDeadlineTimer commandDeadline(limits_.commandMs + 1000);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        const bool othersDone = (!poster_ || poster_->Idle()) && (!mqtt_ || mqtt_->Idle());
        const bool commandDone = !hook_ || hook_->Idle();
        if ((othersDone || deadline.hasExpired()) &&
            (commandDone || commandDeadline.hasExpired())) {
            loop.quit();
        }
    });
    poll.start(20);
    if (!Idle()) {
        loop.exec();
    }
    if (poster_ && !poster_->Idle()) {
        tell_(QStringLiteral("The change notice was not delivered within %1 s.")
                  .arg(limits_.deliveryMs / 1000.0));
    }
    if (mqtt_ && !mqtt_->Idle()) {
        tell_(QStringLiteral("The MQTT broker did not take every message within %1 s.")
                  .arg(limits_.deliveryMs / 1000.0));
    }
}

}  // namespace vantor::app
