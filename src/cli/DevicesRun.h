#pragma once

// The device options of the command line: --import-devices, --label and
// --known change the inventory in one transaction; --export-devices and
// --devices write it afterwards.

#include "cli/Messages.h"
#include "cli/Request.h"

namespace vantor::cli {

// The exit status: kExitBadInput for a target or file that cannot be used
// (the usable rows of an import are still merged) or a history that cannot
// be read, kExitNotSaved when the changes could not be written,
// kExitWriteFailed when the output could not.
int RunDevices(const CommandLineRequest& request, const DeviceRequest& devices, CommandLineIo& io);

}  // namespace vantor::cli
