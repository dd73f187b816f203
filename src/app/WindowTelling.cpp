#include "app/WindowTelling.h"

#include <algorithm>

#include "app/ChangeTeller.h"
#include "app/ChangesJson.h"

namespace vantor::app {

TellingRequest TellingRequestOf(const settings::TOptionsSetting& options) {
    return {.command = options.ChangeCommand,
            .notifyUrl = options.ChangeNotifyUrl,
            .mqttUrl = options.ChangeMqttUrl,
            .mqttPasswordFile = options.ChangeMqttPasswordFile};
}

WindowTelling::WindowTelling(TellFailure tell) : tell_(std::move(tell)) {}

WindowTelling::~WindowTelling() = default;

void WindowTelling::Follow(const settings::TOptionsSetting& options) {
    (void)Ready(TellingRequestOf(options));
}

bool WindowTelling::Ready(const TellingRequest& request) {
    if (teller_ && request == request_) {
        return true;
    }
    teller_.reset();
    request_ = request;
    if (!request.Any()) {
        return false;
    }
    QString error;
    // The password comes from its file only: the window's environment is
    // the desktop's, not the user's choice for this broker.
    teller_ = ChangeTeller::Make(request, QString(), tell_, &error);
    if (!teller_) {
        tell_(QStringLiteral("Changes are not told: %1").arg(error));
        return false;
    }
    teller_->NeverWaitForTheBroker();
    return true;
}

void WindowTelling::Tell(const history::ScanChanges& changes, const history::ScanRecord& scan,
                         const settings::TOptionsSetting& options) {
    if (!Ready(TellingRequestOf(options))) {
        return;
    }
    RoundFacts facts;
    facts.startedAt = scan.startedAt;
    facts.endedAt = scan.endedAt;
    facts.durationMs = scan.startedAt.msecsTo(scan.endedAt);
    facts.stopped = scan.partial;
    facts.alive = static_cast<int>(
        std::count_if(scan.hosts.begin(), scan.hosts.end(),
                      [](const history::SavedHost& host) { return host.answered; }));
    facts.portScanRan = options.ScanPort;
    const history::DeviceIndex devices;
    const ChangeReport report{RoundJson(changes, facts, {}), CountsOf(changes)};
    teller_->Tell(report, PresenceOf(scan.hosts, changes, devices));
}

}  // namespace vantor::app
