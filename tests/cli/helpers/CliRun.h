#pragma once

// Runs of the command-line scan for tests: in this process over buffers, or
// as the real program in a child process (which shares the test's private
// network namespace).

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace vantor::test {

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// What an in-process run sees around it.
struct InProcessStreams {
    QByteArray input;  // standard input
    bool outIsTerminal = false;
    bool errIsTerminal = false;
};

// RunCommandLineArguments with "vantor-ipscan" prepended, results and
// messages caught in buffers.
CliResult RunInProcess(const QStringList& arguments, const InProcessStreams& streams = {});

// The built program; fails the calling test when it is missing.
QString ProgramPath();

// Runs the program to its end (bounded by timeoutMs). modifier, when given,
// runs in the child before the program starts; input is its standard input.
CliResult RunProgram(
    const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const std::function<void()>& modifier = {}, int timeoutMs = 60000,
    const QByteArray& input = {});

// The same, with no input, while this process's event loop runs on (for
// servers of the test that the program reaches).
CliResult RunProgramServing(const QString& program, const QStringList& arguments,
                            int timeoutMs = 60000);

// Writes an "options.ini" of section "Options" with these keys (the rest take
// their defaults) and returns its path.
QString WriteOptionsFile(const QString& path, const QMap<QString, QString>& options);

QByteArray ReadWholeFile(const QString& path);

// The CR LF lines of a text output.
QStringList CrLfLines(const QByteArray& bytes);

// The "address" of every host object of a JSON array.
QStringList Addresses(const QJsonValue& hosts);

// The records of a CSV text as Python's csv module reads them.
QList<QStringList> CsvRecords(const QByteArray& csv);

// The dotted form of an address in host order.
QString Dotted(std::uint32_t address);

// Hosts and resolver files for name lookups that see the lab's names only.
inline constexpr const char* kLabHosts =
    "127.0.0.7 alpha.lab\n127.0.0.12 multi.lab\n127.0.0.13 multi.lab\n";
inline constexpr const char* kNoNameServer =
    "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n";

}  // namespace vantor::test
