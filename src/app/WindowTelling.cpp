#include "app/WindowTelling.h"

#include <algorithm>

#include "app/ChangeTeller.h"
#include "app/ChangesJson.h"
#include "app/HistoryBrowser.h"
#include "history/Changes.h"

namespace vantor::app {

TellingRequest TellingRequestOf(const settings::TOptionsSetting& options) {
    return {.command = options.ChangeCommand,
            .notifyUrl = options.ChangeNotifyUrl,
            .mqttUrl = options.ChangeMqttUrl,
            .mqttPasswordFile = options.ChangeMqttPasswordFile};
}

WindowTelling::WindowTelling(TellFailure tell, history::Saver* saver) : tell_(std::move(tell)) {
    if (saver == nullptr) {
        return;
    }
    devices_ = std::make_unique<HistoryBrowser>(*saver);
    QObject::connect(devices_.get(), &HistoryBrowser::markedDevicesRead, devices_.get(),
                     [this](const history::DeviceIndex& devices) { DevicesRead(devices); });
    // Changes are worth telling without their labels.
    QObject::connect(devices_.get(), &HistoryBrowser::failed, devices_.get(),
                     [this] { DevicesRead({}); });
}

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

unsigned WindowTelling::KindsOf(const settings::TOptionsSetting& options) const {
    if (options.ChangeAlertKinds.trimmed().isEmpty()) {
        return 0;  // every box unchecked: the presence alone goes out
    }
    QString error;
    if (const auto kinds = ParseChangeKinds(options.ChangeAlertKinds, &error)) {
        return *kinds;
    }
    tell_(QStringLiteral("Every kind of change is told: %1.").arg(error));
    return kEveryChangeKind;
}

void WindowTelling::Tell(const history::ScanChanges& changes, const history::ScanRecord& scan,
                         const settings::TOptionsSetting& options) {
    if (!Ready(TellingRequestOf(options))) {
        return;
    }
    Waiting round{changes, scan, KindsOf(options), options.ChangeUnknownOnly, options.ScanPort};
    if (!devices_) {
        TellNow(round, {});
        return;
    }
    waiting_.push_back(std::move(round));
    devices_->ReadMarkedDevices();
}

void WindowTelling::DevicesRead(const history::DeviceIndex& devices) {
    if (waiting_.empty()) {
        return;
    }
    const Waiting round = std::move(waiting_.front());
    waiting_.pop_front();
    if (teller_) {
        TellNow(round, devices);
    }
}

void WindowTelling::TellNow(const Waiting& round, const history::DeviceIndex& devices) {
    history::ScanChanges changes = OnlyKinds(round.changes, round.kinds);
    if (round.unknownOnly) {
        changes = history::WithoutKnownDevices(std::move(changes), devices);
    }
    const history::ScanRecord& scan = round.scan;
    RoundFacts facts;
    facts.startedAt = scan.startedAt;
    facts.endedAt = scan.endedAt;
    facts.durationMs = scan.startedAt.msecsTo(scan.endedAt);
    facts.stopped = scan.partial;
    facts.alive = static_cast<int>(
        std::count_if(scan.hosts.begin(), scan.hosts.end(),
                      [](const history::SavedHost& host) { return host.answered; }));
    facts.portScanRan = round.portScanRan;
    const auto label = [&devices](const history::SavedHost& host) {
        return LabelOf(host, devices);
    };
    const ChangeReport report{RoundJson(changes, facts, label), CountsOf(changes)};
    teller_->Tell(report, PresenceOf(scan.hosts, changes, devices));
}

}  // namespace vantor::app
