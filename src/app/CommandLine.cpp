#include "app/CommandLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "app/CustomList.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/TerminalDisplay.h"
#include "app/TerminalOutput.h"
#include "engine/IpAddress.h"
#include "hostinfo/HostInfoMessages.h"
#include "icmp/Icmp.h"
#include "icmp/SocketIcmp.h"
#include "platform/Adapters.h"
#include "settings/Global.h"

namespace vantor::app {

using settings::OptionsSetting;

namespace {

constexpr int kMaxThreads = 1000;
constexpr int kMaxTimeoutMs = 60000;
constexpr int kMaxPort = 65535;

const QString kRangeForms = QStringLiteral(
    "Ranges:\n"
    "  192.168.1.1-192.168.1.254  from one address to another (blanks around \"-\" allowed)\n"
    "  192.168.1.1-254            the end given by its last number\n"
    "  192.168.1.7                one address\n"
    "  192.168.1.0/24             a block; below /31 its network and broadcast addresses\n"
    "                             are left out\n"
    "A range holds at most %1 addresses.\n");

const QString kHelpEpilogue = QStringLiteral(
    "\n"
    "Options not given here come from the window's settings file (%1),\n"
    "or from the file named with --settings; a scan here never changes it.\n"
    "\n"
    "Pinging needs ICMP echo sockets (sysctl net.ipv4.ping_group_range) or the\n"
    "cap_net_raw capability; the program says how to allow them when they are refused.\n"
    "\n"
    "Exit status: 0 scanned and written, 1 results not written, 2 bad input,\n"
    "3 ICMP echo not allowed.\n");

// ---- Addresses --------------------------------------------------------------

// Strict dotted form: four decimal numbers 0-255 of one to three digits.
std::optional<std::uint32_t> ParseDottedAddress(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (int part = 1; part <= 4; ++part) {
        const int octet = match.captured(part).toInt();
        if (octet > 255) {
            return std::nullopt;
        }
        address = (address << 8) | static_cast<std::uint32_t>(octet);
    }
    return address;
}

QString NotAnAddress(const QString& range, const QString& part) {
    return QStringLiteral(
               "bad range \"%1\": \"%2\" is not an IPv4 address "
               "(four numbers 0-255 separated by dots)")
        .arg(range, part);
}

std::optional<AddressRange> MakeRange(std::uint32_t start, std::uint32_t end, const QString& text,
                                      QString* error) {
    const std::uint64_t low = std::min(start, end);
    const std::uint64_t high = std::max(start, end);
    const std::uint64_t size = high - low + 1;
    if (size > kMaxRangeAddresses) {
        *error = QStringLiteral("range \"%1\" holds %2 addresses; a scan takes at most %3 (a /12)")
                     .arg(text)
                     .arg(size)
                     .arg(kMaxRangeAddresses);
        return std::nullopt;
    }
    return AddressRange{engine::IntToIP(start), engine::IntToIP(end), size};
}

std::optional<AddressRange> ParseBlock(const QString& text, QString* error) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString base = text.left(slash).trimmed();
    const QString prefixText = text.mid(slash + 1).trimmed();
    const auto address = ParseDottedAddress(base);
    if (!address) {
        *error = NotAnAddress(text, base);
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    const int prefix = digits.match(prefixText).hasMatch() ? prefixText.toInt() : -1;
    if (prefix < 0 || prefix > 32) {
        *error = QStringLiteral("bad range \"%1\": the prefix length must be a number from 0 to 32")
                     .arg(text);
        return std::nullopt;
    }
    const std::uint64_t blockSize = std::uint64_t{1} << (32 - prefix);
    const auto network = static_cast<std::uint32_t>(*address & ~(blockSize - 1));
    auto first = static_cast<std::uint64_t>(network);
    std::uint64_t last = first + blockSize - 1;
    if (prefix < 31) {
        ++first;
        --last;
    }
    return MakeRange(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), text,
                     error);
}

std::optional<AddressRange> ParseSpan(const QString& text, QString* error) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2) {
        *error = QStringLiteral("bad range \"%1\": use one \"-\" between the two ends").arg(text);
        return std::nullopt;
    }
    const QString left = parts[0].trimmed();
    const QString right = parts[1].trimmed();
    const auto start = ParseDottedAddress(left);
    if (!start) {
        *error = NotAnAddress(text, left);
        return std::nullopt;
    }
    static const QRegularExpression lastOctet(QStringLiteral("^[0-9]{1,3}$"));
    if (lastOctet.match(right).hasMatch() && right.toInt() <= 255) {
        const std::uint32_t end =
            (*start & 0xFFFFFF00u) | static_cast<std::uint32_t>(right.toInt());
        return MakeRange(*start, end, text, error);
    }
    const auto end = ParseDottedAddress(right);
    if (!end) {
        *error = NotAnAddress(text, right);
        return std::nullopt;
    }
    return MakeRange(*start, *end, text, error);
}

// ---- Messages ---------------------------------------------------------------

void Say(CommandLineIo& io, const QString& text) {
    io.err->write((text + QLatin1Char('\n')).toUtf8());
}

void SayError(CommandLineIo& io, const QString& text) {
    Say(io, kCommandName + QStringLiteral(": ") + text);
}

int BadInput(CommandLineIo& io, const QString& text) {
    SayError(io, text);
    return kExitBadInput;
}

// Why a file named on the command line cannot be read, or nothing.
std::optional<QString> UnreadableFile(const QString& path, const QString& what) {
    const QFileInfo info(path);
    QString reason;
    if (!info.exists()) {
        reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    } else if (info.isDir()) {
        reason = QString::fromLocal8Bit(std::strerror(EISDIR));
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        reason = file.errorString();
    }
    return QStringLiteral("cannot read the %1 \"%2\": %3").arg(what, path, reason);
}

bool IsIcmpStartFailure(const QString& text) {
    for (const char* known : {icmp::kSocketsStartFailedText, icmp::kLibraryLoadFailedText,
                              icmp::kEntriesMissingText, icmp::kNoPingHandleText}) {
        if (text == QLatin1String(known)) {
            return true;
        }
    }
    return false;
}

void ReportIcmpFailure(CommandLineIo& io, const QString& text) {
    SayError(io, text);
    if (text == QLatin1String(icmp::kNoPingHandleText)) {
        Say(io, icmp::IcmpPermissionAdvice());
    }
}

// The echo requester's start-up, tried once before the scan so that a system
// refusing ICMP is told at once, with the advice, instead of by every worker.
std::optional<QString> IcmpStartFailure() {
    try {
        icmp::TICMP probe;
    } catch (const icmp::TICMPException& error) {
        return error.Message();
    }
    return std::nullopt;
}

// The host-information pass tells of socket failures through message boxes
// in the window; here they become lines on the error stream, and a question
// whether to abort is answered "go on": nobody is there to answer it.
class MessagesToErrorStream {
public:
    explicit MessagesToErrorStream(CommandLineIo& io) {
        hostinfo::SetDefaultMessageSink([&io](const hostinfo::MessageRequest& request) {
            SayError(io, request.caption.trimmed() + QStringLiteral(": ") + request.text.trimmed());
            return hostinfo::MessageAnswer::Cancel;
        });
    }
    ~MessagesToErrorStream() { hostinfo::SetDefaultMessageSink({}); }
    MessagesToErrorStream(const MessagesToErrorStream&) = delete;
    MessagesToErrorStream& operator=(const MessagesToErrorStream&) = delete;
};

// ---- Command line -----------------------------------------------------------

struct Options {
    QCommandLineOption range{{QStringLiteral("r"), QStringLiteral("range")},
                             QStringLiteral("Scan the addresses of <range> (forms below)."),
                             QStringLiteral("range")};
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("Scan the addresses of the \".lst\" list <file>."),
                            QStringLiteral("file")};
    QCommandLineOption ports{
        {QStringLiteral("p"), QStringLiteral("ports")},
        QStringLiteral("Probe these TCP ports of every host that replies, e.g. 22,80,8000-8080."),
        QStringLiteral("ports")};
    QCommandLineOption noPorts{QStringLiteral("no-ports"),
                               QStringLiteral("Probe no ports, whatever the settings say.")};
    QCommandLineOption format{
        QStringLiteral("format"),
        QStringLiteral("Write the results as text (the window's export), csv or json."),
        QStringLiteral("format"), QStringLiteral("text")};
    QCommandLineOption output{
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Write the results to <file> (\"-\": standard output)."),
        QStringLiteral("file")};
    QCommandLineOption settingsFile{
        QStringLiteral("settings"),
        QStringLiteral("Read the options from this settings file, not the window's."),
        QStringLiteral("file")};
    QCommandLineOption threads{
        QStringLiteral("threads"),
        QStringLiteral("Ping with <n> worker threads (1-%1).").arg(kMaxThreads),
        QStringLiteral("n")};
    QCommandLineOption timeout{
        {QStringLiteral("t"), QStringLiteral("timeout")},
        QStringLiteral("Wait <ms> milliseconds for each echo reply (1-%1).").arg(kMaxTimeoutMs),
        QStringLiteral("ms")};
    QCommandLineOption portTimeout{
        QStringLiteral("port-timeout"),
        QStringLiteral("Wait <ms> milliseconds for each port probe (1-%1).").arg(kMaxTimeoutMs),
        QStringLiteral("ms")};
    QCommandLineOption dead{QStringLiteral("dead"),
                            QStringLiteral("List the addresses that did not reply too.")};
    QCommandLineOption alive{{QStringLiteral("a"), QStringLiteral("alive")},
                             QStringLiteral("List only the addresses that replied.")};
    QCommandLineOption noInfo{
        QStringLiteral("no-info"),
        QStringLiteral("Only scan IP: no host names, NetBIOS data or MAC addresses.")};
    QCommandLineOption info{
        QStringLiteral("info"),
        QStringLiteral("Gather host names, NetBIOS data and MAC addresses (usually the default).")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("Draw no progress bar.")};
};

// A whole-number option within bounds; *error names the option otherwise.
std::optional<int> BoundedNumber(const QCommandLineParser& parser, const QCommandLineOption& option,
                                 int low, int high, QString* error) {
    const QString text = parser.value(option);
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high) {
        *error = QStringLiteral("--%1 takes a number from %2 to %3, not \"%4\"")
                     .arg(option.names().last())
                     .arg(low)
                     .arg(high)
                     .arg(text);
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

QString HelpText(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // The parser names the running file; the command is always this one.
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    text.replace(0, lineEnd, QStringLiteral("Usage: %1 [options] [range]").arg(kCommandName));
    return text + QLatin1Char('\n') + kRangeForms.arg(kMaxRangeAddresses) +
           kHelpEpilogue.arg(settings::SettingsFilePath());
}

// Reads the request out of a parsed command line; false with *error set when
// a value is wrong.
bool ReadRequest(const QCommandLineParser& parser, const Options& o, CommandLineRequest& request,
                 QString* error) {
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(o.range) && !positional.isEmpty()) {
        *error = QStringLiteral("give the range once, either with --range or on its own");
        return false;
    }
    const QString rangeText =
        parser.isSet(o.range) ? parser.value(o.range) : positional.join(QLatin1Char(' '));
    if (parser.isSet(o.list) && !rangeText.isEmpty()) {
        *error = QStringLiteral("give either a range or --list, not both");
        return false;
    }
    if (!rangeText.isEmpty()) {
        request.range = ParseAddressRange(rangeText, error);
        if (!request.range) {
            return false;
        }
    }
    request.listPath = parser.value(o.list);

    const QString format = parser.value(o.format).toLower();
    if (format == QLatin1String("text")) {
        request.format = OutputFormat::Text;
    } else if (format == QLatin1String("csv")) {
        request.format = OutputFormat::Csv;
    } else if (format == QLatin1String("json")) {
        request.format = OutputFormat::Json;
    } else {
        *error = QStringLiteral("--format takes text, csv or json, not \"%1\"")
                     .arg(parser.value(o.format));
        return false;
    }
    request.outputPath = parser.value(o.output);
    if (request.outputPath == QLatin1String("-")) {
        request.outputPath.clear();  // "-" is standard output, as usual
    }
    request.settingsPath = parser.value(o.settingsFile);
    request.quiet = parser.isSet(o.quiet);

    const struct {
        const QCommandLineOption& option;
        std::optional<int>& target;
        int low;
        int high;
    } numbers[] = {
        {o.threads, request.threads, 1, kMaxThreads},
        {o.timeout, request.ipTimeout, 1, kMaxTimeoutMs},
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

    error->clear();
    request.showDeadHost = Switch(parser, o.dead, o.alive, error);
    request.onlyScanIP = Switch(parser, o.noInfo, o.info, error);
    request.scanPort = Switch(parser, o.ports, o.noPorts, error);
    if (!error->isEmpty()) {
        return false;
    }
    if (parser.isSet(o.ports)) {
        request.ports = parser.value(o.ports);
        if (!IsValidPortList(request.ports, error)) {
            return false;
        }
    }
    return true;
}

// ---- The scan ---------------------------------------------------------------

void ApplyToSettings(const CommandLineRequest& request) {
    if (request.threads) {
        OptionsSetting.ScanThread = *request.threads;
    }
    if (request.ipTimeout) {
        OptionsSetting.IPTimeout = *request.ipTimeout;
    }
    if (request.portTimeout) {
        OptionsSetting.PortTimeout = *request.portTimeout;
    }
    if (request.showDeadHost) {
        OptionsSetting.ShowDeadHost = *request.showDeadHost;
    }
    if (request.onlyScanIP) {
        OptionsSetting.OnlyScanIP = *request.onlyScanIP;
    }
    if (request.scanPort) {
        OptionsSetting.ScanPort = *request.scanPort;
    }
    if (!request.ports.isEmpty()) {
        OptionsSetting.Port = request.ports;
    }
}

QByteArray FormatResults(OutputFormat format, const engine::ResultRows& rows,
                         const QString& firstIp, const QString& endIp) {
    switch (format) {
        case OutputFormat::Csv:
            return ResultsAsCsv(rows);
        case OutputFormat::Json:
            return ResultsAsJson(rows, firstIp, endIp);
        case OutputFormat::Text:
            break;
    }
    return ResultsAsExportText(rows, firstIp, endIp);
}

int RepliedRows(const engine::ResultRows& rows) {
    int replied = 0;
    for (int row = 0; row < rows.RowCount(); ++row) {
        replied += rows.RowMark(row) == engine::kMarkReplied ? 1 : 0;
    }
    return replied;
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

}  // namespace

std::optional<AddressRange> ParseAddressRange(const QString& text, QString* error) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *error = QStringLiteral("the range is empty");
        return std::nullopt;
    }
    if (trimmed.contains(QLatin1Char('/'))) {
        return ParseBlock(trimmed, error);
    }
    if (trimmed.contains(QLatin1Char('-'))) {
        return ParseSpan(trimmed, error);
    }
    const auto address = ParseDottedAddress(trimmed);
    if (!address) {
        *error = NotAnAddress(trimmed, trimmed);
        return std::nullopt;
    }
    return MakeRange(*address, *address, trimmed, error);
}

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
            *error = QStringLiteral(
                         "bad port list \"%1\": \"%2\" is not a port (1-%3) or a range of ports")
                         .arg(text, item)
                         .arg(kMaxPort);
            return false;
        }
    }
    return true;
}

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Vantor IP Scanner without a window: pings every address of a range or\n"
                       "list, gathers host names, NetBIOS data and MAC addresses of the hosts "
                       "that\nreply, probes their TCP ports, and writes the results."));
    // Own help and version options: the parser's would also offer Qt's
    // window-system options, which a scan without a window does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    const Options options;
    for (const QCommandLineOption* option :
         {&options.range, &options.list, &options.ports, &options.noPorts, &options.format,
          &options.output, &options.settingsFile, &options.threads, &options.timeout,
          &options.portTimeout, &options.dead, &options.alive, &options.noInfo, &options.info,
          &options.quiet}) {
        parser.addOption(*option);
    }
    parser.addPositionalArgument(QStringLiteral("range"),
                                 QStringLiteral("The addresses to scan, as with --range."),
                                 QStringLiteral("[range]"));

    if (!parser.parse(arguments)) {
        parsed.text = parser.errorText();
        return parsed;
    }
    if (parser.isSet(help)) {
        parsed.action = ParsedCommandLine::Action::ShowHelp;
        parsed.text = HelpText(parser);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.action = ParsedCommandLine::Action::ShowVersion;
        parsed.text =
            QStringLiteral("%1 (Vantor IP Scanner) %2\n").arg(kCommandName, kProgramVersion);
        return parsed;
    }
    if (ReadRequest(parser, options, parsed.request, &parsed.text)) {
        parsed.action = ParsedCommandLine::Action::Scan;
    }
    return parsed;
}

int RunCommandLineArguments(const QStringList& arguments, CommandLineIo& io) {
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
        case ParsedCommandLine::Action::Scan:
            break;
    }
    return RunCommandLineScan(parsed.request, io);
}

int RunCommandLineScan(const CommandLineRequest& request, CommandLineIo& io) {
    if (request.settingsPath.isEmpty()) {
        settings::LoadSaveOptions(true, nullptr);
    } else if (auto problem =
                   UnreadableFile(request.settingsPath, QStringLiteral("settings file"))) {
        return BadInput(io, *problem);
    } else {
        settings::LoadSaveOptionsAt(request.settingsPath, true, nullptr);
    }
    ApplyToSettings(request);

    TerminalControls::Range range;
    QStringList listAddresses;
    if (!request.listPath.isEmpty()) {
        if (auto problem = UnreadableFile(request.listPath, QStringLiteral("list file"))) {
            return BadInput(io, *problem);
        }
        listAddresses = ReadCustomList(request.listPath).addresses;
        if (listAddresses.isEmpty()) {
            return BadInput(io, QStringLiteral("the list file \"%1\" holds no addresses (it needs "
                                               "an [%2] section with a %3 above 0)")
                                    .arg(request.listPath, kListSection, kListCountKey));
        }
        // The export's "Scanned IP" line names the list's ends.
        range = {listAddresses.first(), listAddresses.last(), true};
    } else if (request.range) {
        range = {request.range->start, request.range->end, false};
    } else {
        return BadInput(io, QStringLiteral("nothing to scan: give a range such as "
                                           "192.168.1.1-192.168.1.254, or --list FILE"));
    }
    if (!request.outputPath.isEmpty()) {
        if (auto problem = OutputPathProblem(request.outputPath)) {
            return BadInput(io, *problem);
        }
    }
    if (auto failure = IcmpStartFailure()) {
        ReportIcmpFailure(io, *failure);
        return kExitIcmpRefused;
    }

    const QString localIP = OptionsSetting.OnlyScanIP ? QString() : platform::LocalIPv4();
    const MessagesToErrorStream messages(io);
    ResultModel model;
    for (const QString& address : listAddresses) {
        model.AddResultRow(address, engine::kMarkNoReply);
    }
    int exitCode = kExitSuccess;
    ScanController* controller = nullptr;
    const auto onError = [&](const QString& text) {
        if (!IsIcmpStartFailure(text)) {
            SayError(io, text);  // e.g. fewer workers than asked: the scan goes on
            return;
        }
        ReportIcmpFailure(io, text);
        exitCode = kExitIcmpRefused;
        QMetaObject::invokeMethod(
            controller, [controller] { controller->bStopScanClick(); }, Qt::QueuedConnection);
    };
    QIODevice* bar = io.errIsTerminal && !request.quiet ? io.err : nullptr;
    TerminalControls controls(range, localIP, bar, io.terminalColumns, onError);
    ScanController scan(model, controls);
    controller = &scan;

    QEventLoop loop;
    QObject::connect(&scan, &ScanController::finished, &loop, &QEventLoop::quit);
    scan.bStartScanClick();
    if (scan.IsRunning()) {
        loop.exec();
    }
    if (exitCode != kExitSuccess) {
        return exitCode;
    }

    const QByteArray results = FormatResults(request.format, model, range.start, range.end);
    if (!request.outputPath.isEmpty()) {
        if (auto failure = WriteOutputFile(request.outputPath, results)) {
            SayError(io, *failure);
            return kExitFailure;
        }
    } else if (io.out->write(results) != results.size()) {
        SayError(io, QStringLiteral("cannot write the results to standard output: %1")
                         .arg(io.out->errorString()));
        return kExitFailure;
    }
    if (bar != nullptr) {
        Say(io, QStringLiteral("%1 addresses scanned, %2 listed, %3 replied.")
                    .arg(range.listMode ? listAddresses.size()
                                        : static_cast<qsizetype>(request.range->size))
                    .arg(model.RowCount())
                    .arg(RepliedRows(model)));
    }
    return kExitSuccess;
}

int RunCommandLine(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kCommandName);
    QCoreApplication::setApplicationVersion(kProgramVersion);

    QFile out;
    QFile err;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return kExitFailure;
    }
    CommandLineIo io{&out, &err, isatty(STDERR_FILENO) == 1, TerminalColumns()};

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() <= 1) {
        // Addresses only: the host-information pass would wait on NetBIOS
        // queries or ask the name server about every loopback address.
        Say(io, QStringLiteral("No graphical display found (DISPLAY and WAYLAND_DISPLAY are not "
                               "set), so the window cannot open.\nPinging %1 on the command "
                               "line instead; '%2 --help' tells how to scan other addresses.")
                    .arg(kDisplaylessRange, kCommandName));
        arguments << QStringLiteral("--range") << kDisplaylessRange << QStringLiteral("--no-info");
    }
    return RunCommandLineArguments(arguments, io);
}

}  // namespace vantor::app
