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

// Static service files of a home's devices: a printer with its model in
// `ty`, a TV with its model in `md`.
inline constexpr const char* kPrinterServices =
    "<?xml version=\"1.0\" standalone='no'?>\n<service-group><name>Office Printer</name>"
    "<service><type>_ipp._tcp</type><port>631</port>"
    "<txt-record>ty=HP LaserJet Pro M404dn</txt-record><txt-record>rp=ipp/print</txt-record>"
    "</service><service><type>_http._tcp</type><port>80</port></service></service-group>\n";
inline constexpr const char* kTvServices =
    "<?xml version=\"1.0\" standalone='no'?>\n<service-group><name>Living Room TV</name>"
    "<service><type>_googlecast._tcp</type><port>8009</port>"
    "<txt-record>fn=Living Room TV</txt-record><txt-record>md=Chromecast Ultra</txt-record>"
    "</service></service-group>\n";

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
