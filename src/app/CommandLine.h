#pragma once

// The scan without a window, for scripts and servers:
//
//     vantor-ipscan 192.168.1.1-192.168.1.254 --ports 22,80 --format csv
//
// It drives the very scan controller the window drives, over the same result
// model, with the same settings file (unless another one is named), and
// writes the window's export text, CSV or JSON. Widget-free: it runs under a
// QCoreApplication.

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vantor::app {

inline const QString kCommandName = QStringLiteral("vantor-ipscan");
inline const QString kProgramVersion = QStringLiteral("1.0");

// What the program exits with.
inline constexpr int kExitSuccess = 0;
// The scan ran but its results could not be written.
inline constexpr int kExitFailure = 1;
// The command line, the range, the list file or the settings file is wrong.
inline constexpr int kExitBadInput = 2;
// The system refuses ICMP echo to this program.
inline constexpr int kExitIcmpRefused = 3;

// The most addresses one range may hold: 2^20, a /12. Every address may
// become a row when dead hosts are listed, and a mistyped /8 would otherwise
// fill memory for hours.
inline constexpr std::uint64_t kMaxRangeAddresses = std::uint64_t{1} << 20;

// The range run without a display and without arguments.
inline const QString kDisplaylessRange = QStringLiteral("127.0.0.1-127.0.0.254");

enum class OutputFormat { Text, Csv, Json };

// A range as the user gave it: its two ends in dotted form, in the order
// given (the scan swaps a reversed range, the export names it as given).
struct AddressRange {
    QString start;
    QString end;
    std::uint64_t size = 0;  // addresses in the range, both ends included
};

// Reads a range in one of these forms (blanks around the parts are allowed):
//   192.168.1.1-192.168.1.254   192.168.1.1 - 192.168.1.254
//   192.168.1.1-254             (the end's last octet)
//   192.168.1.7                 (one address)
//   192.168.1.0/24              (the hosts of the block: network and broadcast
//                                addresses are left out below /31, as fping -g does)
// Octets are decimal numbers 0 to 255. Returns nothing and sets *error to a
// message naming the fault when the text is not such a range or holds more
// than kMaxRangeAddresses addresses.
std::optional<AddressRange> ParseAddressRange(const QString& text, QString* error);

// Whether text is a port list of numbers 1-65535 and ranges "a-b", separated
// by commas (blanks allowed). *error names the first bad entry.
bool IsValidPortList(const QString& text, QString* error);

// What one command line asks for.
struct CommandLineRequest {
    std::optional<AddressRange> range;
    QString listPath;
    OutputFormat format = OutputFormat::Text;
    QString outputPath;    // empty: standard output
    QString settingsPath;  // empty: the program's own settings file
    std::optional<int> threads;
    std::optional<int> ipTimeout;
    std::optional<int> portTimeout;
    std::optional<bool> showDeadHost;
    std::optional<bool> onlyScanIP;
    std::optional<bool> scanPort;
    QString ports;  // set with scanPort = true
    bool quiet = false;
};

struct ParsedCommandLine {
    enum class Action { Scan, ShowHelp, ShowVersion, Fail };
    Action action = Action::Fail;
    CommandLineRequest request;
    // The help or version text, or the message of a bad command line.
    QString text;
};

// arguments[0] is the program; the rest are options and the range.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// Where a run writes: results to out, messages and the progress bar to err.
struct CommandLineIo {
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    // The progress bar is drawn only on a terminal.
    bool errIsTerminal = false;
    int terminalColumns = 80;
};

// Parses the arguments and runs the scan they ask for on the running
// application's event loop. Returns the exit code.
int RunCommandLineArguments(const QStringList& arguments, CommandLineIo& io);

// The scan of an already parsed request.
int RunCommandLineScan(const CommandLineRequest& request, CommandLineIo& io);

// The program's entry for a scan without a window: makes the application
// object and runs on the standard streams. Called without arguments (argc 1),
// it tells that no display was found and pings kDisplaylessRange (addresses
// only, without the host-information pass).
int RunCommandLine(int argc, char** argv);

}  // namespace vantor::app
