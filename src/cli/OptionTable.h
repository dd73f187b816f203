#pragma once

// Every option the command line takes, with its help line; read by
// ParseCommandLine and shown by --help.

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <vector>

#include "settings/Global.h"

namespace vantor::cli {

inline constexpr int kMaxThreads = 1000;
inline constexpr int kMaxTimeoutMs = 60000;
inline constexpr int kMaxPort = 65535;

inline QCommandLineOption Flag(const QStringList& names, const QString& help) {
    return QCommandLineOption(names, help);
}

inline QCommandLineOption Valued(const QStringList& names, const QString& help,
                                 const QString& value) {
    return QCommandLineOption(names, help, value);
}

struct OptionTable {
    QCommandLineOption range =
        Valued({QStringLiteral("r"), QStringLiteral("range")},
               QStringLiteral("Scan <target> too (forms below)."), QStringLiteral("target"));
    QCommandLineOption targetsFile =
        Valued({QStringLiteral("f"), QStringLiteral("targets-file")},
               QStringLiteral("Scan the targets of <file>, one a line (\"-\": standard input)."),
               QStringLiteral("file"));
    QCommandLineOption list =
        Valued({QStringLiteral("list")},
               QStringLiteral("Scan the addresses of the window's \".lst\" list <file>."),
               QStringLiteral("file"));
    QCommandLineOption interfaceName =
        Valued({QStringLiteral("interface")},
               QStringLiteral("Scan the subnet of the interface <name> (at most the /16 around "
                              "this machine's address)."),
               QStringLiteral("name"));
    QCommandLineOption local =
        Flag({QStringLiteral("local")},
             QStringLiteral("Scan the subnet of every interface that is up, loopback aside (each "
                            "at most the /16 around this machine's address)."));
    QCommandLineOption ports = Valued(
        {QStringLiteral("p"), QStringLiteral("ports")},
        QStringLiteral("Probe these TCP ports of every host that replies, e.g. 22,80,8000-8080."),
        QStringLiteral("ports"));
    QCommandLineOption noPorts =
        Flag({QStringLiteral("no-ports")}, QStringLiteral("Probe no ports (the default)."));
    QCommandLineOption format =
        Valued({QStringLiteral("format")},
               QStringLiteral("Write text (the window's export), csv, json, list (one "
                              "answering address a line, as soon as it answers), or "
                              "prometheus (node_exporter's textfile form)."),
               QStringLiteral("format"));
    QCommandLineOption output =
        Valued({QStringLiteral("o"), QStringLiteral("output")},
               QStringLiteral("Write the results to <file> (\"-\": standard output)."),
               QStringLiteral("file"));
    QCommandLineOption settingsFile =
        Valued({QStringLiteral("settings")},
               QStringLiteral("Read the options from this settings file (none by default)."),
               QStringLiteral("file"));
    QCommandLineOption threads =
        Valued({QStringLiteral("threads")},
               QStringLiteral("Ping with <n> worker threads (1-%1, default 40).").arg(kMaxThreads),
               QStringLiteral("n"));
    QCommandLineOption timeout =
        Valued({QStringLiteral("t"), QStringLiteral("timeout")},
               QStringLiteral("Wait <ms> milliseconds for each echo reply (1-%1, default %2; "
                              "2000 in the window).")
                   .arg(kMaxTimeoutMs)
                   .arg(kCommandLineTimeoutMs),
               QStringLiteral("ms"));
    QCommandLineOption inFlight =
        Valued({QStringLiteral("in-flight")},
               QStringLiteral("Keep up to <n> echoes outstanding per worker thread (1-%1, "
                              "default %2; 1 waits for each reply before the next).")
                   .arg(settings::kMaxSweepInFlight)
                   .arg(settings::kDefaultSweepInFlight),
               QStringLiteral("n"));
    QCommandLineOption portTimeout =
        Valued({QStringLiteral("port-timeout")},
               QStringLiteral("Wait <ms> milliseconds for each port probe (1-%1, default 100).")
                   .arg(kMaxTimeoutMs),
               QStringLiteral("ms"));
    QCommandLineOption dead = Flag({QStringLiteral("dead")},
                                   QStringLiteral("List the addresses that did not reply too."));
    QCommandLineOption alive =
        Flag({QStringLiteral("a"), QStringLiteral("alive")},
             QStringLiteral("List only the addresses that replied (the default)."));
    QCommandLineOption noInfo =
        Flag({QStringLiteral("no-info")},
             QStringLiteral("Only scan IP: no host names, NetBIOS data or MAC addresses."));
    QCommandLineOption info =
        Flag({QStringLiteral("info")},
             QStringLiteral("Gather host names, NetBIOS data and MAC addresses (the default)."));
    QCommandLineOption netbiosOnly = Flag(
        {QStringLiteral("netbios-only")},
        QStringLiteral("Identify hosts by NetBIOS alone: no neighbour-table hardware addresses, "
                       "vendors, reverse names of local hosts or hosts that answer ARP only."));
    QCommandLineOption noKinds =
        Flag({QStringLiteral("no-kinds")},
             QStringLiteral("Identify no device kinds: no Kind or Model, and no packet sent to "
                            "learn them."));
    QCommandLineOption quiet = Flag({QStringLiteral("q"), QStringLiteral("quiet")},
                                    QStringLiteral("Draw no progress bar."));
    QCommandLineOption history =
        Flag({QStringLiteral("history")},
             QStringLiteral("List the saved scans (text, csv or json by --format) and exit."));
    QCommandLineOption changes =
        Flag({QStringLiteral("changes")},
             QStringLiteral("Write only the hosts that are new, gone or changed since the last "
                            "finished scan of the same targets."));
    QCommandLineOption noSave =
        Flag({QStringLiteral("no-save")}, QStringLiteral("Do not save this scan in the history."));
    QCommandLineOption historyDb = Valued(
        {QStringLiteral("history-db")},
        QStringLiteral("Use the history database <file>, or the PostgreSQL server "
                       "postgresql://[user@]host[:port]/dbname, instead of the user's file."),
        QStringLiteral("file|url"));
    QCommandLineOption importHistory =
        Valued({QStringLiteral("import-history")},
               QStringLiteral("With --history-db: copy every scan and the device marks of the "
                              "local history <file> there (each scan once), and exit."),
               QStringLiteral("file"));
    QCommandLineOption site =
        Valued({QStringLiteral("site")},
               QStringLiteral("Save scans for the site <name> (default: the Site option, else this "
                              "computer's host name); with --history or --devices, that site's."),
               QStringLiteral("name"));
    QCommandLineOption sync =
        Flag({QStringLiteral("sync")},
             QStringLiteral("Send the scans kept on this computer while the history server "
                            "could not be reached, and exit."));

    QCommandLineOption unknownOnly =
        Flag({QStringLiteral("unknown-only")},
             QStringLiteral("With --changes: only the hosts of devices not marked known."));
    QCommandLineOption devices =
        Flag({QStringLiteral("devices")},
             QStringLiteral("List the devices the history knows (text, csv or json by --format)."));
    QCommandLineOption label = Valued(
        {QStringLiteral("label")},
        QStringLiteral("Give the device with this hardware or IPv4 address the label <text>."),
        QStringLiteral("address=text"));
    QCommandLineOption known =
        Valued({QStringLiteral("known")},
               QStringLiteral("Mark the device with this hardware or IPv4 address as known."),
               QStringLiteral("address"));
    QCommandLineOption importDevices =
        Valued({QStringLiteral("import-devices")},
               QStringLiteral("Merge the labels, notes and known marks of a CSV <file> "
                              "(mac,address,label,notes,known) into the devices."),
               QStringLiteral("file"));
    QCommandLineOption exportDevices =
        Valued({QStringLiteral("export-devices")},
               QStringLiteral("Write the devices' labels, notes and known marks to a CSV <file>."),
               QStringLiteral("file"));

    QCommandLineOption wake = Valued(
        {QStringLiteral("wake")},
        QStringLiteral("Send a Wake-on-LAN packet to the device with this hardware address, or "
                       "with the one the history knows for this IPv4 address, and exit."),
        QStringLiteral("mac-or-address"));

    // Keeping watch and telling of changes.
    QCommandLineOption watch =
        Valued({QStringLiteral("watch")},
               QStringLiteral("Scan every <period> (90s, 5m, 1h; a bare number is minutes) until "
                              "stopped, writing each round's changes as a JSON line."),
               QStringLiteral("period"));
    QCommandLineOption onChange =
        Valued({QStringLiteral("on-change")},
               QStringLiteral("Run <command> (no shell) with the changes JSON on its input."),
               QStringLiteral("command"));
    QCommandLineOption notifyUrl = Valued(
        {QStringLiteral("notify-url")},
        QStringLiteral("POST the changes JSON to this http(s) <url>."), QStringLiteral("url"));
    QCommandLineOption notifyHeader =
        Valued({QStringLiteral("notify-header")},
               QStringLiteral("Send the \"Name: value\" lines of <file> with --notify-url."),
               QStringLiteral("file"));
    QCommandLineOption mqtt =
        Valued({QStringLiteral("mqtt")},
               QStringLiteral("Publish changes and presence to mqtt://[user@]host[:port]/prefix."),
               QStringLiteral("url"));
    QCommandLineOption mqttPasswordFile =
        Valued({QStringLiteral("mqtt-password-file")},
               QStringLiteral("Read the MQTT password from <file> (else VANTOR_MQTT_PASSWORD)."),
               QStringLiteral("file"));
    QCommandLineOption alertOn =
        Valued({QStringLiteral("alert-on")},
               QStringLiteral("Tell only these kinds: new,gone,changed,moved,back."),
               QStringLiteral("kinds"));

    std::vector<const QCommandLineOption*> All() const {
        return {&range,
                &targetsFile,
                &list,
                &interfaceName,
                &local,
                &ports,
                &noPorts,
                &format,
                &output,
                &settingsFile,
                &threads,
                &timeout,
                &inFlight,
                &portTimeout,
                &dead,
                &alive,
                &noInfo,
                &info,
                &netbiosOnly,
                &noKinds,
                &quiet,
                &history,
                &changes,
                &noSave,
                &historyDb,
                &importHistory,
                &site,
                &sync,
                &unknownOnly,
                &devices,
                &label,
                &known,
                &importDevices,
                &exportDevices,
                &wake,
                &watch,
                &onChange,
                &notifyUrl,
                &notifyHeader,
                &mqtt,
                &mqttPasswordFile,
                &alertOn};
    }

    std::vector<const QCommandLineOption*> DeviceOptions() const {
        return {&devices, &label, &known, &importDevices, &exportDevices};
    }
};

}  // namespace vantor::cli
