#pragma once

// --wake: a Wake-on-LAN packet for each device named, by its hardware address
// or by an IPv4 address whose hardware address the history knows (the device
// last seen there, else the newest saved scan's row that has one).

#include <QStringList>

#include "cli/Messages.h"
#include "cli/Request.h"

namespace vantor::cli {

// The exit status: kExitBadInput for a target that is no hardware or IPv4
// address, an address the history knows no hardware address for, or a
// history that cannot be read; kExitWriteFailed when a packet could not be
// sent. Targets after a failed one are not tried.
int RunWake(const CommandLineRequest& request, const QStringList& targets, CommandLineIo& io);

}  // namespace vantor::cli
