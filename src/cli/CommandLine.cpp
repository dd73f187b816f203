#include "cli/CommandLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "cli/Arguments.h"
#include "cli/DevicesRun.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryRun.h"
#include "cli/ImportRun.h"
#include "cli/Request.h"
#include "cli/ScanRun.h"
#include "cli/SignalStop.h"
#include "cli/WakeRun.h"

namespace vantor::cli {
namespace {

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

// A terminal without a type, or a "dumb" one, takes carriage returns but no
// escape sequences.
bool TerminalTakesEscapes() {
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
}

}  // namespace

int RunCommandLineArguments(const QStringList& arguments, CommandLineIo& io,
                            SignalStop* stopSignals) {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    switch (parsed.action) {
        case ParsedCommandLine::Action::ShowHelp:
        case ParsedCommandLine::Action::ShowVersion:
            io.out->write(parsed.text.toUtf8());
            return kExitSuccess;
        case ParsedCommandLine::Action::Fail:
            SayError(io, parsed.text);
            Say(io, QStringLiteral("Try '%1 --help' for more information.").arg(kCommandName));
            return kExitBadInput;
        case ParsedCommandLine::Action::ListHistory:
            return ListHistory(parsed.request, io);
        case ParsedCommandLine::Action::Sync:
            return SyncHistory(parsed.request, io);
        case ParsedCommandLine::Action::Devices:
            return RunDevices(parsed.request, parsed.devices, io);
        case ParsedCommandLine::Action::Wake:
            return RunWake(parsed.request, parsed.wake, io);
        case ParsedCommandLine::Action::ImportHistory:
            return RunImport(parsed.request, parsed.importHistory, io);
        case ParsedCommandLine::Action::Scan:
            break;
    }
    return RunScan(parsed.request, io, stopSignals);
}

int RunCommandLine(int argc, char** argv) {
    // A reader that goes early (| head -1) makes a write fail with EPIPE,
    // which is told and exits 4 after the scan is saved, instead of killing
    // the run before the save.
    std::signal(SIGPIPE, SIG_IGN);
    SignalStop stopSignals;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kCommandName);
    QCoreApplication::setApplicationVersion(kProgramVersion);
    stopSignals.Listen();

    QFile out;
    QFile err;
    QFile in;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return kExitWriteFailed;
    }
    in.open(STDIN_FILENO, QIODevice::ReadOnly);
    CommandLineIo io{&out,
                     &err,
                     in.isOpen() ? &in : nullptr,
                     isatty(STDOUT_FILENO) == 1,
                     isatty(STDERR_FILENO) == 1,
                     TerminalTakesEscapes(),
                     TerminalColumns()};

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() <= 1) {
        // Addresses only: the host-information pass would wait on NetBIOS
        // queries or ask the name server about every loopback address.
        Say(io, QStringLiteral("No graphical display found (DISPLAY and WAYLAND_DISPLAY are not "
                               "set), so the window cannot open.\nPinging %1 on the command "
                               "line instead; '%2 --help' tells how to scan other addresses.")
                    .arg(kDisplaylessRange, kCommandName));
        arguments << kDisplaylessRange << QStringLiteral("--no-info");
    }
    const int exitCode = RunCommandLineArguments(arguments, io, &stopSignals);
    if (HistorySaveAbandoned()) {
        // The history's thread is still inside its transaction: ending here
        // loses that scan only (SQLite rolls it back), where tearing down the
        // program around the running thread could crash it.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

}  // namespace vantor::cli
