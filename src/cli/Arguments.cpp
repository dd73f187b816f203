#include "cli/Arguments.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/MqttPublisher.h"
#include "app/WebhookPoster.h"
#include "cli/HelpText.h"
#include "cli/Messages.h"
#include "cli/OptionTable.h"
#include "cli/Targets.h"
#include "settings/Global.h"

namespace vantor::cli {
namespace {

// A whole-number option within bounds; *error names the option otherwise.
std::optional<int> BoundedNumber(const QCommandLineParser& parser, const QCommandLineOption& option,
                                 int low, int high, QString* error) {
    const QString text = parser.value(option);
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high) {
        *error = QStringLiteral("--%1 takes a number from %2 to %3, not \"%4\"")
                     .arg(option.names().last(), QString::number(low), QString::number(high), text);
        return std::nullopt;
    }
    return value;
}

// A yes/no pair of options: what is asked, or nothing for neither.
std::optional<bool> Switch(const QCommandLineParser& parser, const QCommandLineOption& on,
                           const QCommandLineOption& off, QString* error) {
    if (parser.isSet(on) && parser.isSet(off)) {
        *error = QStringLiteral("--%1 and --%2 contradict each other")
                     .arg(on.names().last(), off.names().last());
        return std::nullopt;
    }
    if (parser.isSet(on) || parser.isSet(off)) {
        return parser.isSet(on);
    }
    return std::nullopt;
}

bool ReadFormat(const QString& text, OutputFormat& format, QString* error) {
    const struct {
        const char* name;
        OutputFormat format;
    } formats[] = {{"text", OutputFormat::Text},
                   {"csv", OutputFormat::Csv},
                   {"json", OutputFormat::Json},
                   {"list", OutputFormat::List},
                   {"prometheus", OutputFormat::Prometheus}};
    for (const auto& known : formats) {
        if (text.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0) {
            format = known.format;
            return true;
        }
    }
    *error = QStringLiteral("--format takes text, csv, json, list or prometheus, not \"%1\"")
                 .arg(Excerpt(text));
    return false;
}

bool ReadNumbers(const QCommandLineParser& parser, const OptionTable& o,
                 CommandLineRequest& request, QString* error) {
    const struct {
        const QCommandLineOption& option;
        std::optional<int>& target;
        int low;
        int high;
    } numbers[] = {
        {o.threads, request.threads, 1, kMaxThreads},
        {o.timeout, request.ipTimeout, 1, kMaxTimeoutMs},
        {o.inFlight, request.inFlight, 1, settings::kMaxSweepInFlight},
        {o.portTimeout, request.portTimeout, 1, kMaxTimeoutMs},
    };
    for (const auto& number : numbers) {
        if (parser.isSet(number.option)) {
            number.target = BoundedNumber(parser, number.option, number.low, number.high, error);
            if (!number.target) {
                return false;
            }
        }
    }
    return true;
}

bool ReadSwitches(const QCommandLineParser& parser, const OptionTable& o,
                  CommandLineRequest& request, QString* error) {
    error->clear();
    request.showDeadHosts = Switch(parser, o.dead, o.alive, error).value_or(false);
    request.onlyScanIP = Switch(parser, o.noInfo, o.info, error);
    request.scanPort = Switch(parser, o.ports, o.noPorts, error);
    request.netbiosOnly = parser.isSet(o.netbiosOnly);
    request.noKinds = parser.isSet(o.noKinds);
    if (!error->isEmpty()) {
        return false;
    }
    if (parser.isSet(o.ports)) {
        request.ports = parser.value(o.ports);
        if (!IsValidPortList(request.ports, error)) {
            return false;
        }
    }
    // The list form is addresses only, as soon as they answer.
    if (request.format == OutputFormat::List) {
        for (const QCommandLineOption* refused : {&o.info, &o.ports, &o.dead}) {
            if (parser.isSet(*refused)) {
                *error = QStringLiteral(
                             "--format list prints answering addresses only; it takes "
                             "no --%1")
                             .arg(refused->names().last());
                return false;
            }
        }
        request.onlyScanIP = true;
        request.scanPort = false;
        // Only echo replies are printed as they come, so waiting for the
        // neighbour table's verdict at the end would only delay the exit.
        request.netbiosOnly = true;
    }
    return true;
}

bool ReadSite(const QCommandLineParser& parser, const OptionTable& o, CommandLineRequest& request,
              QString* error) {
    request.site = parser.value(o.site).trimmed();
    if (parser.isSet(o.site) && request.site.isEmpty()) {
        *error = QStringLiteral("--site takes a name");
        return false;
    }
    return true;
}

bool ReadHistoryOptions(const QCommandLineParser& parser, const OptionTable& o,
                        CommandLineRequest& request, QString* error) {
    request.noSave = parser.isSet(o.noSave);
    // A watch tells what changed each round.
    request.changesOnly = parser.isSet(o.changes) || parser.isSet(o.watch);
    request.historyPath = parser.value(o.historyDb);
    if (parser.isSet(o.historyDb) && request.historyPath.isEmpty()) {
        *error = QStringLiteral("--history-db takes a file name or a postgresql:// address");
        return false;
    }
    if (!ReadSite(parser, o, request, error)) {
        return false;
    }
    request.unknownOnly = parser.isSet(o.unknownOnly);
    const bool tells = request.changesOnly || parser.isSet(o.onChange) ||
                       parser.isSet(o.notifyUrl) || parser.isSet(o.mqtt);
    if (request.unknownOnly && !tells) {
        *error = QStringLiteral("--unknown-only goes with --changes, --watch or a way of telling");
        return false;
    }
    if (parser.isSet(o.alertOn) && !tells) {
        *error = QStringLiteral("--alert-on goes with --changes, --watch or a way of telling");
        return false;
    }
    if (parser.isSet(o.changes) &&
        (request.format == OutputFormat::List || request.format == OutputFormat::Prometheus)) {
        *error = QStringLiteral("--changes writes text, csv or json");
        return false;
    }
    return true;
}

// The saved scans or the devices are listed (or changed) instead of
// scanning: targets and scan options make no sense beside it. what says
// which, e.g. "--history lists the saved scans".
bool ReadHistoryListing(const QCommandLineParser& parser, const OptionTable& o,
                        CommandLineRequest& request, const QString& what, QString* error) {
    for (const QCommandLineOption* refused :
         {&o.range, &o.targetsFile, &o.list, &o.interfaceName, &o.local, &o.changes, &o.noSave,
          &o.ports, &o.dead, &o.unknownOnly, &o.watch, &o.onChange, &o.notifyUrl, &o.mqtt,
          &o.alertOn}) {
        if (parser.isSet(*refused)) {
            *error = QStringLiteral("%1; it takes no --%2").arg(what, refused->names().last());
            return false;
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("%1; it takes no targets").arg(what);
        return false;
    }
    if (parser.isSet(o.format) && !ReadFormat(parser.value(o.format), request.format, error)) {
        return false;
    }
    if (request.format == OutputFormat::List || request.format == OutputFormat::Prometheus) {
        *error = QStringLiteral("%1 in text, csv or json").arg(what);
        return false;
    }
    request.outputPath = parser.value(o.output);
    if (request.outputPath == QLatin1String("-")) {
        request.outputPath.clear();
    }
    request.historyPath = parser.value(o.historyDb);
    return ReadSite(parser, o, request, error);
}

bool ReadDeviceRequest(const QCommandLineParser& parser, const OptionTable& o,
                       CommandLineRequest& request, DeviceRequest& devices, QString* error) {
    if (parser.isSet(o.history) || parser.isSet(o.sync)) {
        *error =
            QStringLiteral("--%1 and the device options are separate runs")
                .arg(parser.isSet(o.history) ? QStringLiteral("history") : QStringLiteral("sync"));
        return false;
    }
    if (!ReadHistoryListing(parser, o, request,
                            QStringLiteral("the device options list or change the devices"),
                            error)) {
        return false;
    }
    devices.list = parser.isSet(o.devices);
    devices.labels = parser.values(o.label);
    devices.knowns = parser.values(o.known);
    devices.importPath = parser.value(o.importDevices);
    devices.exportPath = parser.value(o.exportDevices);
    for (const QString& label : devices.labels) {
        if (!label.contains(QLatin1Char('='))) {
            *error = QStringLiteral("--label takes ADDRESS-OR-MAC=TEXT, not \"%1\"").arg(label);
            return false;
        }
    }
    return true;
}

// A run that does one thing and ends (what says which) takes no targets and,
// besides its own option, only the history's location.
bool AloneWithTheHistory(const QCommandLineParser& parser, const OptionTable& o,
                         const QCommandLineOption& own, const QString& what, QString* error) {
    for (const QCommandLineOption* refused : o.All()) {
        if (refused != &own && refused != &o.historyDb && parser.isSet(*refused)) {
            *error = QStringLiteral("%1; it takes no --%2").arg(what, refused->names().last());
            return false;
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("%1; it takes no targets").arg(what);
        return false;
    }
    return true;
}

// --wake sends packets and ends.
bool ReadWakeRequest(const QCommandLineParser& parser, const OptionTable& o,
                     ParsedCommandLine& parsed) {
    if (!AloneWithTheHistory(parser, o, o.wake, QStringLiteral("--wake sends a Wake-on-LAN packet"),
                             &parsed.text)) {
        return false;
    }
    parsed.wake = parser.values(o.wake);
    parsed.request.historyPath = parser.value(o.historyDb);
    return true;
}

// --import-history copies one history into the one --history-db names.
bool ReadImportRequest(const QCommandLineParser& parser, const OptionTable& o,
                       ParsedCommandLine& parsed) {
    if (!AloneWithTheHistory(parser, o, o.importHistory,
                             QStringLiteral("--import-history copies a history"), &parsed.text)) {
        return false;
    }
    parsed.importHistory = parser.value(o.importHistory);
    parsed.request.historyPath = parser.value(o.historyDb);
    if (parsed.importHistory.isEmpty() || parsed.request.historyPath.isEmpty()) {
        parsed.text = QStringLiteral(
            "--import-history FILE goes with --history-db naming where the scans go");
        return false;
    }
    return true;
}

// "90s", "5m", "1h", or a bare number of minutes; at most a week.
std::optional<qint64> ReadPeriod(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\s*([0-9]{1,7})\\s*([smh]?)\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString unit = match.captured(2);
    const qint64 unitMs = unit == QLatin1String("s")   ? 1000
                          : unit == QLatin1String("h") ? 3600 * 1000
                                                       : 60 * 1000;
    const qint64 period = match.captured(1).toLongLong() * unitMs;
    constexpr qint64 kWeekMs = 7LL * 24 * 3600 * 1000;
    return period > 0 && period <= kWeekMs ? std::optional<qint64>(period) : std::nullopt;
}

bool ReadWatchOptions(const QCommandLineParser& parser, const OptionTable& o,
                      CommandLineRequest& request, QString* error) {
    app::TellingRequest& telling = request.telling;
    telling.command = parser.value(o.onChange);
    telling.notifyUrl = parser.value(o.notifyUrl);
    telling.notifyHeaders = parser.value(o.notifyHeader);
    telling.mqttUrl = parser.value(o.mqtt);
    telling.mqttPasswordFile = parser.value(o.mqttPasswordFile);
    const struct {
        const QCommandLineOption& option;
        const QString& value;
    } givenEmpty[] = {
        {o.onChange, telling.command}, {o.notifyUrl, telling.notifyUrl}, {o.mqtt, telling.mqttUrl}};
    for (const auto& given : givenEmpty) {
        if (parser.isSet(given.option) && given.value.trimmed().isEmpty()) {
            *error = QStringLiteral("--%1 takes a value").arg(given.option.names().last());
            return false;
        }
    }
    if (!telling.notifyHeaders.isEmpty() && telling.notifyUrl.isEmpty()) {
        *error = QStringLiteral("--notify-header goes with --notify-url");
        return false;
    }
    if (!telling.mqttPasswordFile.isEmpty() && telling.mqttUrl.isEmpty()) {
        *error = QStringLiteral("--mqtt-password-file goes with --mqtt");
        return false;
    }
    if (!telling.notifyUrl.isEmpty()) {
        if (auto problem = app::NotifyUrlProblem(telling.notifyUrl)) {
            *error = *problem;
            return false;
        }
    }
    if (!telling.mqttUrl.isEmpty() && !app::ParseMqttUrl(telling.mqttUrl, error)) {
        return false;
    }
    if (parser.isSet(o.alertOn)) {
        const auto kinds = app::ParseChangeKinds(parser.value(o.alertOn), error);
        if (!kinds) {
            error->prepend(QStringLiteral("--alert-on: "));
            return false;
        }
        telling.kinds = *kinds;
    }
    if (!parser.isSet(o.watch)) {
        return true;
    }
    request.watchPeriodMs = ReadPeriod(parser.value(o.watch));
    if (!request.watchPeriodMs) {
        *error = QStringLiteral("--watch takes a period such as 90s, 5m or 1h, not \"%1\"")
                     .arg(Excerpt(parser.value(o.watch)));
        return false;
    }
    if (parser.isSet(o.noSave)) {
        *error = QStringLiteral(
            "--watch compares each round with the one before: it saves "
            "every round and takes no --no-save");
        return false;
    }
    if (request.format == OutputFormat::Prometheus) {
        request.changesOnly = false;  // the metrics of each round replace the file
        return true;
    }
    if (parser.isSet(o.format) && request.format != OutputFormat::Json) {
        *error = QStringLiteral(
            "--watch writes a JSON line a round, or prometheus metrics; "
            "it takes no other --format");
        return false;
    }
    request.format = OutputFormat::Json;
    return true;
}

// Reads the request out of a parsed command line; false with *error set when
// a value is wrong.
bool ReadRequest(const QCommandLineParser& parser, const OptionTable& o,
                 CommandLineRequest& request, QString* error) {
    request.targets = parser.values(o.range) + JoinSpacedRanges(parser.positionalArguments());
    request.targetsFiles = parser.values(o.targetsFile);
    request.listPath = parser.value(o.list);
    request.interfaces = parser.values(o.interfaceName);
    request.localSubnets = parser.isSet(o.local);
    if (parser.isSet(o.format) && !ReadFormat(parser.value(o.format), request.format, error)) {
        return false;
    }
    request.outputPath = parser.value(o.output);
    if (request.outputPath == QLatin1String("-")) {
        request.outputPath.clear();  // "-" is standard output, as usual
    }
    request.settingsPath = parser.value(o.settingsFile);
    request.quiet = parser.isSet(o.quiet);
    return ReadNumbers(parser, o, request, error) && ReadSwitches(parser, o, request, error) &&
           ReadHistoryOptions(parser, o, request, error) &&
           ReadWatchOptions(parser, o, request, error);
}

}  // namespace

bool IsValidPortList(const QString& text, QString* error) {
    static const QRegularExpression entry(
        QStringLiteral("^([0-9]{1,5})(?:\\s*-\\s*([0-9]{1,5}))?$"));
    const QStringList entries = text.split(QLatin1Char(','));
    for (const QString& raw : entries) {
        const QString item = raw.trimmed();
        const QRegularExpressionMatch match = entry.match(item);
        bool inBounds = match.hasMatch();
        for (int part = 1; inBounds && part <= 2; ++part) {
            if (match.hasCaptured(part)) {
                const int port = match.captured(part).toInt();
                inBounds = port >= 1 && port <= kMaxPort;
            }
        }
        if (!inBounds) {
            // One substitution pass: the user's text may hold "%1" itself.
            *error = QStringLiteral(
                         "bad port list \"%1\": \"%2\" is not a port (1-%3) or a range of ports")
                         .arg(Excerpt(text), Excerpt(item), QString::number(kMaxPort));
            return false;
        }
    }
    return true;
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    QCommandLineParser parser;
    parser.setApplicationDescription(kHelpDescription);
    // Own help and version options: the parser's would also offer Qt's
    // window-system options, which a scan without a window does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    const OptionTable options;
    for (const QCommandLineOption* option : options.All()) {
        parser.addOption(*option);
    }
    parser.addPositionalArgument(QStringLiteral("targets"),
                                 QStringLiteral("Ranges, blocks, addresses and host names."),
                                 QStringLiteral("[target...]"));

    if (!parser.parse(arguments)) {
        parsed.text = parser.errorText();
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.action = ParsedCommandLine::Action::ShowHelp;
        parsed.text = HelpText(parser.helpText());
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.action = ParsedCommandLine::Action::ShowVersion;
        parsed.text =
            QStringLiteral("%1 (Vantor IP Scanner) %2\n").arg(kCommandName, kProgramVersion);
        return parsed;
    }
    if (parser.isSet(options.wake)) {
        if (ReadWakeRequest(parser, options, parsed)) {
            parsed.action = ParsedCommandLine::Action::Wake;
        }
        return parsed;
    }
    if (parser.isSet(options.importHistory)) {
        if (ReadImportRequest(parser, options, parsed)) {
            parsed.action = ParsedCommandLine::Action::ImportHistory;
        }
        return parsed;
    }
    const auto deviceOptions = options.DeviceOptions();
    if (std::any_of(deviceOptions.begin(), deviceOptions.end(),
                    [&](const QCommandLineOption* option) { return parser.isSet(*option); })) {
        if (ReadDeviceRequest(parser, options, parsed.request, parsed.devices, &parsed.text)) {
            parsed.action = ParsedCommandLine::Action::Devices;
        }
        return parsed;
    }
    if (parser.isSet(options.sync)) {
        if (parser.isSet(options.history)) {
            parsed.text = QStringLiteral("--sync and --history are separate runs");
        } else if (ReadHistoryListing(
                       parser, options, parsed.request,
                       QStringLiteral("--sync sends the scans kept on this computer"),
                       &parsed.text)) {
            parsed.action = ParsedCommandLine::Action::Sync;
        }
        return parsed;
    }
    if (parser.isSet(options.history)) {
        if (ReadHistoryListing(parser, options, parsed.request,
                               QStringLiteral("--history lists the saved scans"), &parsed.text)) {
            parsed.action = ParsedCommandLine::Action::ListHistory;
        }
        return parsed;
    }
    if (ReadRequest(parser, options, parsed.request, &parsed.text)) {
        parsed.action = ParsedCommandLine::Action::Scan;
    }
    return parsed;
}

}  // namespace vantor::cli
