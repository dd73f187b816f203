#pragma once

// What one command line asks for, as parsed and checked by Arguments.

#include <QString>
#include <QStringList>
#include <optional>

#include "Version.h"
#include "app/ChangeAlerts.h"

namespace vantor::cli {

inline const QString kCommandName = QStringLiteral("vantor-ipscan");
inline const QString kProgramVersion = QString::fromLatin1(vantor::kVersion);

// The range run without a display and without arguments.
inline const QString kDisplaylessRange = QStringLiteral("127.0.0.1-127.0.0.254");

// The echo time-out of a command line without --timeout or --settings. A LAN
// host answers in well under 10 ms and a routed one in tens of ms; the window's
// 2000 ms would make a mostly empty range wait four times longer for nothing.
// fping starts at 500 ms too.
inline constexpr int kCommandLineTimeoutMs = 500;

enum class OutputFormat { Text, Csv, Json, List, Prometheus };

struct CommandLineRequest {
    // Ranges, blocks, addresses and host names, as given on the command line.
    QStringList targets;
    QStringList targetsFiles;  // "-": standard input
    QString listPath;          // a list file saved by the window
    // The subnets of these interfaces, and with localSubnets every up,
    // non-loopback interface's, each at most a /16.
    QStringList interfaces;
    bool localSubnets = false;
    OutputFormat format = OutputFormat::Text;
    QString outputPath;    // empty: standard output
    QString settingsPath;  // empty: the defaults, no file
    std::optional<int> threads;
    std::optional<int> ipTimeout;
    std::optional<int> inFlight;
    std::optional<int> portTimeout;
    bool showDeadHosts = false;
    std::optional<bool> onlyScanIP;
    std::optional<bool> scanPort;
    QString ports;  // set with scanPort = true
    // Switches the host identification beyond NetBIOS off for this run.
    bool netbiosOnly = false;
    // Switches the identification of device kinds off for this run.
    bool noKinds = false;
    bool quiet = false;
    // The scan history: saved unless noSave; --changes prints only what
    // changed since the last finished scan of the same targets.
    bool noSave = false;
    bool changesOnly = false;
    QString historyPath;  // empty: the user's history database
    // --site: the site this run saves for and whose devices it reads; with
    // --history, the site listed. Empty: the Site option (saving) or every
    // site (listing).
    QString site;
    // With --changes: only hosts whose device is not marked known.
    bool unknownOnly = false;
    // --watch: a round every period until a stop signal; and the ways the
    // changes are told (by a single run too).
    std::optional<qint64> watchPeriodMs;
    app::TellingRequest telling;
};

// The device inventory: what to change (in this order: import, labels,
// known marks), then what to write.
struct DeviceRequest {
    QString importPath;
    QStringList labels;  // "ADDRESS-OR-MAC=TEXT"
    QStringList knowns;  // "ADDRESS-OR-MAC"
    QString exportPath;
    bool list = false;
};

struct ParsedCommandLine {
    enum class Action {
        Scan,
        ShowHelp,
        ShowVersion,
        ListHistory,
        Sync,
        Devices,
        Wake,
        ImportHistory,
        Fail
    };
    Action action = Action::Fail;
    CommandLineRequest request;
    DeviceRequest devices;
    // --wake: hardware addresses, or IPv4 addresses the history knows one for.
    QStringList wake;
    // --import-history: the local history file copied to --history-db.
    QString importHistory;
    // The help or version text, or the message of a bad command line.
    QString text;
};

}  // namespace vantor::cli
