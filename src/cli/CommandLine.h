#pragma once

// The scan without a window, for scripts and servers:
//
//     vantor-ipscan 192.168.1.0/24 10.0.5.1-40 server.lan --format list
//
// It drives the very scan controller the window drives, over the same result
// model, but with its own defaults instead of the window's settings file, and
// writes the window's export text, CSV, JSON or one address a line.
// Widget-free: it runs under a QCoreApplication.

#include <QStringList>

#include "cli/Messages.h"

namespace vantor::cli {

class SignalStop;

// Parses the arguments (arguments[0] is the program) and runs what they ask
// for on the running application's event loop. Returns the exit status.
int RunCommandLineArguments(const QStringList& arguments, CommandLineIo& io,
                            SignalStop* stopSignals = nullptr);

// The program's entry for a scan without a window: makes the application
// object and runs on the standard streams, stopped by SIGINT and SIGTERM.
// Called without arguments (argc 1), it tells that no display was found and
// pings kDisplaylessRange (addresses only, without the host-information pass).
int RunCommandLine(int argc, char** argv);

}  // namespace vantor::cli
