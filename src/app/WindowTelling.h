#pragma once

// The window's telling of what an auto-refresh scan found changed, besides
// its desktop notice: the command, web address and MQTT broker of the
// options, through the same teller as the command line's, with the kinds of
// change the options choose and the devices' labels. Nothing here waits: the
// labels and known marks are read on the history's thread and the changes
// told when they arrive; a failure is told through the callback (the status
// bar).

#include <deque>
#include <memory>

#include "app/ChangeAlerts.h"
#include "app/ChangeHook.h"
#include "history/Record.h"
#include "settings/Global.h"

namespace vantor::history {
class Saver;
}

namespace vantor::app {

class ChangeTeller;
class HistoryBrowser;

// The ways of telling the options ask for.
TellingRequest TellingRequestOf(const settings::TOptionsSetting& options);

class WindowTelling {
public:
    // Labels and known marks come from saver's history; without one, changes
    // are told without labels and every device counts as not yet known.
    explicit WindowTelling(TellFailure tell, history::Saver* saver = nullptr);
    ~WindowTelling();
    WindowTelling(const WindowTelling&) = delete;
    WindowTelling& operator=(const WindowTelling&) = delete;

    // Makes the ways the options ask for, when they changed; at the start
    // and after the options dialog, so that a broker is reached before the
    // first round has anything to tell.
    void Follow(const settings::TOptionsSetting& options);
    // Tells changes of an auto-refresh scan the ways the options ask for now,
    // once the devices are read.
    void Tell(const history::ScanChanges& changes, const history::ScanRecord& scan,
              const settings::TOptionsSetting& options);

private:
    // A round waiting for the devices: the devices are read in turn, so the
    // answers come in the order the rounds were told.
    struct Waiting {
        history::ScanChanges changes;
        history::ScanRecord scan;
        unsigned kinds = kEveryChangeKind;
        bool unknownOnly = false;
        bool portScanRan = false;
    };

    [[nodiscard]] bool Ready(const TellingRequest& request);
    [[nodiscard]] unsigned KindsOf(const settings::TOptionsSetting& options) const;
    void DevicesRead(const history::DeviceIndex& devices);
    void TellNow(const Waiting& round, const history::DeviceIndex& devices);

    const TellFailure tell_;
    TellingRequest request_;
    std::unique_ptr<ChangeTeller> teller_;
    std::unique_ptr<HistoryBrowser> devices_;
    std::deque<Waiting> waiting_;
};

}  // namespace vantor::app
