#pragma once

// The window's telling of what an auto-refresh scan found changed, besides
// its desktop notice: the command, web address and MQTT broker of the
// options, through the same teller as the command line's. Nothing here
// waits; a failure is told through the callback (the status bar).

#include <memory>

#include "app/ChangeAlerts.h"
#include "app/ChangeHook.h"
#include "history/Record.h"
#include "settings/Global.h"

namespace vantor::app {

class ChangeTeller;

// The ways of telling the options ask for.
TellingRequest TellingRequestOf(const settings::TOptionsSetting& options);

class WindowTelling {
public:
    explicit WindowTelling(TellFailure tell);
    ~WindowTelling();
    WindowTelling(const WindowTelling&) = delete;
    WindowTelling& operator=(const WindowTelling&) = delete;

    // Makes the ways the options ask for, when they changed; at the start
    // and after the options dialog, so that a broker is reached before the
    // first round has anything to tell.
    void Follow(const settings::TOptionsSetting& options);
    // Tells changes of an auto-refresh scan the ways the options ask for now.
    void Tell(const history::ScanChanges& changes, const history::ScanRecord& scan,
              const settings::TOptionsSetting& options);

private:
    [[nodiscard]] bool Ready(const TellingRequest& request);

    const TellFailure tell_;
    TellingRequest request_;
    std::unique_ptr<ChangeTeller> teller_;
};

}  // namespace vantor::app
