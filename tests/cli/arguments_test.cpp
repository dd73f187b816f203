// Reading the command line: target forms and files, port lists, every option
// into the request, help and version.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QString>
#include <QStringList>

#include "Version.h"
#include "cli/Arguments.h"
#include "cli/ExitStatus.h"
#include "cli/Formats.h"
#include "cli/Targets.h"
#include "helpers/CliRun.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

using vantor::cli::OutputFormat;
using vantor::cli::ParseCommandLine;
using vantor::cli::ParsedCommandLine;
using vantor::test::CliResult;
using vantor::test::Dotted;
using vantor::test::kLabHosts;
using vantor::test::kNoNameServer;
using vantor::test::RunInProcess;

namespace {

// ---- Targets -----------------------------------------------------------------

TEST(TargetTest, AcceptedFormsGiveTheirAddresses) {
    const struct {
        const char* text;
        const char* low;
        const char* high;
    } cases[] = {
        {"192.168.1.1-192.168.1.254", "192.168.1.1", "192.168.1.254"},
        {"  192.168.1.1 - 192.168.1.254 ", "192.168.1.1", "192.168.1.254"},
        {"10.0.0.9-10.0.0.3", "10.0.0.3", "10.0.0.9"},
        {"192.168.1.1-254", "192.168.1.1", "192.168.1.254"},
        {"192.168.1.1-255", "192.168.1.1", "192.168.1.255"},
        {"192.168.1.7", "192.168.1.7", "192.168.1.7"},
        {"010.000.000.001", "10.0.0.1", "10.0.0.1"},  // decimal, never octal
        {"192.168.1.77/24", "192.168.1.1", "192.168.1.254"},
        {"10.0.0.4/30", "10.0.0.5", "10.0.0.6"},
        {"10.0.0.4/31", "10.0.0.4", "10.0.0.5"},
        {"10.0.0.4/32", "10.0.0.4", "10.0.0.4"},
        {"10.0.0.0/12", "10.0.0.1", "10.15.255.254"},
        {"0.0.0.0-0.15.255.255", "0.0.0.0", "0.15.255.255"},
    };
    for (const auto& c : cases) {
        QString error;
        const auto target = vantor::cli::ParseTarget(c.text, &error);
        ASSERT_TRUE(target && target->interval) << c.text << ": " << error.toStdString();
        EXPECT_EQ(Dotted(target->interval->first), c.low) << c.text;
        EXPECT_EQ(Dotted(target->interval->second), c.high) << c.text;
    }
    for (const char* name : {"server.lan", "alpha", "my-host.example.", "a_b.lab", "x1.y2.z3a"}) {
        QString error;
        const auto target = vantor::cli::ParseTarget(name, &error);
        ASSERT_TRUE(target) << name << ": " << error.toStdString();
        EXPECT_FALSE(target->interval) << name;
        EXPECT_EQ(target->hostName, name);
    }
}

TEST(TargetTest, MalformedAndOversizedTargetsAreRefusedWithTheReason) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "a target is empty"},
        {"1.2.3", "\"1.2.3\" is not an IPv4 address"},
        {"1.2.3.256", "\"1.2.3.256\" is not an IPv4 address"},
        {"0x7f.0.0.1", "\"0x7f.0.0.1\" is not an IPv4 address"},
        {"0x7f000001", "\"0x7f000001\" is not an IPv4 address"},  // the resolver would take it
        {"\u0661\u0662\u0667.0.0.1", "is not an IPv4 address"},   // digits, but not ASCII
        {"1.2.3.4-", "\"\" is not an IPv4 address"},
        {"1.2.3.4-1.2.3", "\"1.2.3\" is not an IPv4 address"},
        {"1.2.3.4-256", "\"256\" is not an IPv4 address"},
        {"1.2.3.4-5-6", "use one \"-\" between the two ends"},
        {"1.2.3.4 1.2.3.9", "\"1.2.3.4 1.2.3.9\" is not an IPv4 address"},
        {"-host.lan", "is not an IPv4 address (four numbers 0-255 separated by dots) or a host"},
        {"1.2.3.4/33", "the prefix length must be a number from 0 to 32"},
        {"1.2.3.4/", "the prefix length must be a number from 0 to 32"},
        {"10.0.0.0/11", "holds 2097150 addresses; a scan takes at most 1048576"},
        {"0.0.0.0-255.255.255.255", "holds 4294967296 addresses"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(vantor::cli::ParseTarget(c.text, &error)) << c.text;
        EXPECT_TRUE(error.contains(c.message)) << c.text << " gave: " << error.toStdString();
    }
}

// A bad target of a megabyte is quoted by its first 40 characters and "…",
// wherever it comes from, so the message stays one short line.
TEST(TargetTest, MessagesQuoteAtMostFortyCharactersOfALongTarget) {
    const QString huge(1 << 20, QLatin1Char('7'));
    const QString quoted = QString(40, QLatin1Char('7')) + QChar(0x2026);
    const struct {
        QString text;
        QString message;
    } cases[] = {
        {huge, "bad target \"" + quoted + "\": \"" + quoted + "\" is not an IPv4 address"},
        {"1.2.3.4-" + huge, "bad target \"1.2.3.4-" + QString(32, QLatin1Char('7')) +
                                QChar(0x2026) + "\": \"" + quoted + "\" is not an IPv4 address"},
        {"1.2.3.4/" + huge, "bad target \"1.2.3.4/" + QString(32, QLatin1Char('7')) +
                                QChar(0x2026) + "\": the prefix length must be"},
        {huge + "-1-2", "bad target \"" + quoted + "\": use one \"-\" between the two ends"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(vantor::cli::ParseTarget(c.text, &error));
        EXPECT_TRUE(error.startsWith(c.message)) << error.left(300).toStdString();
        EXPECT_LT(error.size(), 200);
    }
    // Through standard input to the error stream, as a shell's pipe gives it.
    const CliResult result =
        RunInProcess({"--no-info", "-f", "-"}, {.input = huge.toLatin1() + "\n"});
    EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput);
    EXPECT_LT(result.err.size(), 400) << result.err.left(400).toStdString();
    EXPECT_TRUE(QString::fromUtf8(result.err).contains(quoted))
        << result.err.left(400).toStdString();
}

TEST(TargetTest, SeveralTargetsMergeWithoutDuplicatesWithinTheCap) {
    vantor::test::ScopedResolverFiles files(kLabHosts, kNoNameServer);
    vantor::cli::TargetSet set;
    QString error;
    for (const char* target : {"127.0.0.5-9", "127.0.0.1", "127.0.0.8-127.0.0.10", "alpha.lab",
                               "multi.lab", "127.0.0.2"}) {
        ASSERT_TRUE(set.Add(target, &error)) << target << ": " << error.toStdString();
    }
    ASSERT_TRUE(set.Finish(&error)) << error.toStdString();
    // alpha.lab is 127.0.0.7, already there; multi.lab takes its first address.
    std::vector<std::pair<QString, QString>> intervals;
    for (const auto& [low, high] : set.Intervals()) {
        intervals.emplace_back(Dotted(low), Dotted(high));
    }
    EXPECT_EQ(intervals, (std::vector<std::pair<QString, QString>>{{"127.0.0.1", "127.0.0.2"},
                                                                   {"127.0.0.5", "127.0.0.10"},
                                                                   {"127.0.0.12", "127.0.0.12"}}));
    EXPECT_EQ(set.Size(), 9u);

    EXPECT_FALSE(set.Add("nowhere.invalid", &error));
    EXPECT_EQ(error, "cannot resolve \"nowhere.invalid\" to an IPv4 address");

    // The cap holds for the merged total, not only for one target.
    vantor::cli::TargetSet large;
    ASSERT_TRUE(large.Add("0.0.0.0-0.15.255.255", &error));
    ASSERT_TRUE(large.Add("0.0.0.7", &error));
    EXPECT_TRUE(large.Finish(&error)) << error.toStdString();
    ASSERT_TRUE(large.Add("1.0.0.1", &error));
    EXPECT_FALSE(large.Finish(&error));
    EXPECT_EQ(error, "the targets hold 1048577 addresses; a scan takes at most 1048576 (a /12)");
}

TEST(TargetTest, TargetsFileLinesSkipBlanksAndComments) {
    QBuffer file;
    file.setData("# office\n10.0.0.1\r\n\n   \n  10.0.0.0/30  \n#10.9.9.9\nname.lan");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    EXPECT_EQ(vantor::cli::ReadTargetLines(file, &error),
              (QStringList{"10.0.0.1", "10.0.0.0/30", "name.lan"}));
}

TEST(PortListTest, PortsAndRangesWithinOneTo65535Only) {
    for (const char* good : {"22", "22,80", " 22 , 8000 - 8080 ", "1-65535"}) {
        QString error;
        EXPECT_TRUE(vantor::cli::IsValidPortList(good, &error)) << good << error.toStdString();
    }
    const struct {
        const char* text;
        const char* bad;
    } cases[] = {
        {"", ""},         {"0", "0"},         {"65536", "65536"}, {"22,,80", ""},
        {"http", "http"}, {"80-", "80-"},     {"22;80", "22;80"}, {"\u0662\u0662", "\u0662\u0662"},
        {"%1", "%1"},     {"22,%2%3", "%2%3"}};
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(vantor::cli::IsValidPortList(c.text, &error)) << c.text;
        EXPECT_EQ(error, QStringLiteral("bad port list \"%1\": \"%2\" is not a port (1-65535) or a "
                                        "range of ports")
                             .arg(c.text, c.bad));
    }
}

// ---- The command line --------------------------------------------------------

TEST(ParseCommandLineTest, EveryOptionReachesTheRequest) {
    ParsedCommandLine parsed = ParseCommandLine({"vantor-ipscan",
                                                 "-r",
                                                 "127.0.0.1-5",
                                                 "10.0.0.0/30",
                                                 "-p",
                                                 "22,80",
                                                 "--format",
                                                 "json",
                                                 "-o",
                                                 "out.json",
                                                 "--settings",
                                                 "s.ini",
                                                 "--threads",
                                                 "7",
                                                 "-t",
                                                 "300",
                                                 "--port-timeout",
                                                 "150",
                                                 "--in-flight",
                                                 "256",
                                                 "--dead",
                                                 "--no-info",
                                                 "-q",
                                                 "-f",
                                                 "t.txt",
                                                 "--list",
                                                 "x.lst",
                                                 "host.lan"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Scan) << parsed.text.toStdString();
    auto r = parsed.request;
    EXPECT_EQ(r.targets, (QStringList{"127.0.0.1-5", "10.0.0.0/30", "host.lan"}));
    EXPECT_EQ(r.targetsFiles, QStringList{"t.txt"});
    EXPECT_EQ(r.listPath, "x.lst");
    EXPECT_EQ(r.scanPort, true);
    EXPECT_EQ(r.ports, "22,80");
    EXPECT_EQ(r.format, OutputFormat::Json);
    EXPECT_EQ(r.outputPath, "out.json");
    EXPECT_EQ(r.settingsPath, "s.ini");
    EXPECT_EQ(r.threads, 7);
    EXPECT_EQ(r.ipTimeout, 300);
    EXPECT_EQ(r.portTimeout, 150);
    EXPECT_EQ(r.inFlight, 256);
    EXPECT_TRUE(r.showDeadHosts);
    EXPECT_EQ(r.onlyScanIP, true);
    EXPECT_TRUE(r.quiet);

    parsed = ParseCommandLine({"vantor-ipscan", "--targets-file", "-", "--alive", "--info",
                               "--no-ports", "--format", "CSV"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Scan) << parsed.text.toStdString();
    r = parsed.request;
    EXPECT_TRUE(r.targets.isEmpty());
    EXPECT_EQ(r.targetsFiles, QStringList{"-"});
    EXPECT_FALSE(r.showDeadHosts);
    EXPECT_EQ(r.onlyScanIP, false);
    EXPECT_EQ(r.scanPort, false);
    EXPECT_EQ(r.format, OutputFormat::Csv);
    EXPECT_FALSE(r.threads || r.ipTimeout || r.portTimeout || r.inFlight);
    EXPECT_FALSE(r.quiet);

    // A range written as three words, as people write it, among other targets.
    parsed = ParseCommandLine(
        {"vantor-ipscan", "10.0.0.1", "-", "10.0.0.9", "10.0.1.1", "-o", "-", "--format", "list"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Scan) << parsed.text.toStdString();
    EXPECT_EQ(parsed.request.targets, (QStringList{"10.0.0.1-10.0.0.9", "10.0.1.1"}));
    EXPECT_TRUE(parsed.request.outputPath.isEmpty());
    EXPECT_EQ(parsed.request.format, OutputFormat::List);
    // The list form is addresses only.
    EXPECT_EQ(parsed.request.onlyScanIP, true);
    EXPECT_EQ(parsed.request.scanPort, false);
    EXPECT_TRUE(parsed.request.netbiosOnly);
    EXPECT_FALSE(ParseCommandLine({"vantor-ipscan", "10.0.0.1"}).request.netbiosOnly);
    EXPECT_TRUE(
        ParseCommandLine({"vantor-ipscan", "--netbios-only", "10.0.0.1"}).request.netbiosOnly);
    EXPECT_FALSE(ParseCommandLine({"vantor-ipscan", "10.0.0.1"}).request.noKinds);
    EXPECT_TRUE(ParseCommandLine({"vantor-ipscan", "--no-kinds", "10.0.0.1"}).request.noKinds);
}

TEST(ParseCommandLineTest, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        const CliResult help = RunInProcess({option});
        EXPECT_EQ(help.exitCode, 0);
        const QString text = QString::fromUtf8(help.out);
        EXPECT_TRUE(text.startsWith("Usage: vantor-ipscan [options] [target...]\n"))
            << text.toStdString();
        for (const char* name : {"--range",
                                 "--targets-file",
                                 "--list",
                                 "--ports",
                                 "--no-ports",
                                 "--format",
                                 "list",
                                 "--output",
                                 "--settings",
                                 "--threads",
                                 "--timeout",
                                 "--port-timeout",
                                 "--in-flight",
                                 "default 500",
                                 "--dead",
                                 "--alive",
                                 "--no-info",
                                 "--info",
                                 "--quiet",
                                 "--version",
                                 "Targets",
                                 "server.lan",
                                 "192.168.1.0/24",
                                 "does not read the window's settings",
                                 "Exit status",
                                 "  1    no host",
                                 "  4    the results could not be written",
                                 "130  stopped by SIGINT"}) {
            EXPECT_TRUE(text.contains(name)) << name;
        }
        EXPECT_TRUE(help.err.isEmpty());
    }
    const CliResult version = RunInProcess({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out,
              QByteArray("vantor-ipscan (Vantor IP Scanner) ") + vantor::kVersion + "\n");
}

}  // namespace
