#pragma once

// avahi-daemon inside one lab host's namespace only: a private /run, its own
// configuration, the lab link as its only interface, no D-Bus. Without D-Bus
// it publishes only static services, which it reads from
// /etc/avahi/services: a folder of the test's own is mounted there, in the
// daemon's own mount namespace.

#include <QTemporaryDir>
#include <string>

#include "support/Lab.h"

namespace vantor::test {

class AvahiHost {
public:
    // `services`: the text of one static service file (<service-group>),
    // empty for none. Starts the daemon through the lab, which stops it.
    AvahiHost(Lab& lab, const LabHost& host, const std::string& hostName,
              const std::string& services = {});

private:
    QTemporaryDir dir_;
};

}  // namespace vantor::test
