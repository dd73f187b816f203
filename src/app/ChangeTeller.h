#pragma once

// Tells a scan's changes every way the user asked for: their command, a web
// address, an MQTT broker. None of them holds up the scans; each failure is
// told through one callback and the next round tries again.
//
// The time limits can be shortened (tests do) through the environment:
// VANTOR_CHANGE_COMMAND_LIMIT_MS (default 30000) for the command,
// VANTOR_NOTIFY_LIMIT_MS (default 10000) for the web address's tries and a
// single run's wait for every delivery.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/ChangeAlerts.h"
#include "app/ChangeHook.h"

namespace vantor::app {

class MqttPublisher;
class WebhookPoster;

struct TellingLimits {
    int commandMs = 30000;
    int deliveryMs = 10000;

    static TellingLimits FromEnvironment();
};

class ChangeTeller {
public:
    ~ChangeTeller();
    ChangeTeller(const ChangeTeller&) = delete;
    ChangeTeller& operator=(const ChangeTeller&) = delete;

    // Reads the header and password files and checks the addresses; nothing,
    // with *error, when one cannot be used. mqttPassword is the one from the
    // environment, if any (a password file wins).
    static std::unique_ptr<ChangeTeller> Make(const TellingRequest& request,
                                              const QString& mqttPassword, TellFailure tell,
                                              QString* error);

    // Tells the report when it has changes; the presence goes to MQTT
    // every time, so that a client that starts late still learns who is home.
    void Tell(const ChangeReport& report, const std::vector<Presence>& presence);
    // Never waits for the broker's first connection: a window must not
    // freeze while a broker is unreachable.
    void NeverWaitForTheBroker() { toldBefore_ = true; }
    // Runs the event loop until every delivery has ended or the time limit
    // for deliveries has passed; what did not end is told.
    void WaitForDeliveries();

private:
    ChangeTeller(TellFailure tell, TellingLimits limits);
    [[nodiscard]] bool Idle() const;

    const TellFailure tell_;
    const TellingLimits limits_;
    std::unique_ptr<ChangeHook> hook_;
    std::unique_ptr<WebhookPoster> poster_;
    std::unique_ptr<MqttPublisher> mqtt_;
    bool toldBefore_ = false;
};

}  // namespace vantor::app
