// The scan without a window in this process: its targets, its command line,
// its bad-input messages, its output forms, list, targets and settings files,
// the progress bar, on loopback and on lab hosts. The real program is driven
// in program_test.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "Version.h"
#include "app/Export.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/helpers/RecordingControls.h"
#include "cli/Arguments.h"
#include "cli/ExitStatus.h"
#include "cli/Formats.h"
#include "cli/OutputRows.h"
#include "cli/Targets.h"
#include "cli/TerminalDisplay.h"
#include "helpers/CliRun.h"
#include "icmp/IcmpProvider.h"
#include "icmp/SocketIcmp.h"
#include "platform/Adapters.h"
#include "settings/Global.h"
#include "support/Lab.h"

using vantor::cli::OutputFormat;
using vantor::cli::ParseCommandLine;
using vantor::cli::ParsedCommandLine;
using vantor::settings::OptionsSetting;
using vantor::test::CliResult;
using vantor::test::ReadWholeFile;
using vantor::test::RunInProcess;
using vantor::test::WriteOptionsFile;

namespace {

// Name lookups see these files only: the machine's own never count.
constexpr const char* kLabHosts =
    "127.0.0.7 alpha.lab\n127.0.0.12 multi.lab\n127.0.0.13 multi.lab\n";
constexpr const char* kNoNameServer = "nameserver 127.0.0.53\noptions timeout:1 attempts:1\n";

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The window's settings file: a command-line run never reads it.
        windowSettings = WriteOptionsFile(Path("options.ini"), {{"Show Dead Host", "1"},
                                                                {"Scan Port", "1"},
                                                                {"Port", "1"},
                                                                {"IP Timeout", "1"},
                                                                {"Scan Thread", "1"}});
        vantor::settings::OverrideSettingsFilePath(windowSettings);
        quick =
            WriteOptionsFile(Path("quick.ini"),
                             {{"Only Scan IP", "1"}, {"IP Timeout", "300"}, {"Scan Thread", "8"}});
    }
    void TearDown() override { vantor::settings::OverrideSettingsFilePath({}); }

    QString Path(const QString& name) const { return dir.filePath(name); }
    QString WriteFile(const QString& name, const QByteArray& bytes) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // A quick scan: addresses only, short time-outs.
    QStringList Quick(const QStringList& more) const {
        return QStringList{"--settings", quick} + more;
    }

    QTemporaryDir dir;
    QString windowSettings;
    QString quick;
};

QStringList Lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
}

QString Dotted(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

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
        {"192.168.1.7", "192.168.1.7", "192.168.1.7"},
        {"010.000.000.001", "10.0.0.1", "10.0.0.1"},  // decimal, never octal
        {"192.168.1.77/24", "192.168.1.1", "192.168.1.254"},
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
    EXPECT_FALSE(r.threads || r.ipTimeout || r.portTimeout);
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

TEST_F(CommandLineTest, BadInputExitsWithTwoAndSaysWhy) {
    vantor::test::ScopedResolverFiles files(kLabHosts, kNoNameServer);
    WriteFile("empty.lst", "");
    WriteFile("targets.txt", "127.0.0.1\n# fine\n127.0.0.300\n");
    QDir(dir.path()).mkdir("folder");
    const QString folder = Path("folder");
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"127.0.0.1", "--threads"}, "Missing value after '--threads'."},
        {{"--threads", "0", "127.0.0.1"}, "--threads takes a number from 1 to 1000, not \"0\""},
        {{"--threads", "1001", "127.0.0.1"}, "--threads takes a number from 1 to 1000"},
        {{"-t", "abc", "127.0.0.1"}, "--timeout takes a number from 1 to 60000, not \"abc\""},
        {{"--port-timeout", "-5", "127.0.0.1"}, "--port-timeout takes a number from 1 to 60000"},
        {{"--format", "xml", "127.0.0.1"}, "--format takes text, csv, json or list, not \"xml\""},
        {{"--dead", "--alive", "127.0.0.1"}, "--dead and --alive contradict each other"},
        {{"--info", "--no-info", "127.0.0.1"}, "--no-info and --info contradict each other"},
        {{"-p", "22", "--no-ports", "127.0.0.1"}, "--ports and --no-ports contradict each other"},
        {{"-p", "22,x", "127.0.0.1"}, "bad port list \"22,x\": \"x\" is not a port"},
        {{"--format", "list", "--info", "127.0.0.1"},
         "--format list prints answering addresses "
         "only; it takes no --info"},
        {{"--format", "list", "-p", "22", "127.0.0.1"}, "it takes no --ports"},
        {{"--format", "list", "--dead", "127.0.0.1"}, "it takes no --dead"},
        {{"127.0.0.1", "999.1.1.1"}, "bad target \"999.1.1.1\": \"999.1.1.1\" is not an IPv4"},
        {{"127.0.0.1", "nowhere.invalid"}, "cannot resolve \"nowhere.invalid\" to an IPv4 address"},
        {{"0.0.0.0-0.15.255.255", "1.0.0.1"}, "the targets hold 1048577 addresses; a scan takes"},
        {{}, "nothing to scan: give targets such as 192.168.1.0/24"},
        {{"-f", Path("targets.txt")},
         "\"" + Path("targets.txt") + "\": bad target \"127.0.0.300\": \"127.0.0.300\" is not"},
        {{"-f", Path("missing.txt")},
         "cannot read the targets file \"" + Path("missing.txt") + "\": No such file"},
        {{"--settings", Path("missing.ini"), "127.0.0.1"},
         "cannot read the settings file \"" + Path("missing.ini") + "\": No such file"},
        {{"--settings", folder, "127.0.0.1"},
         "cannot read the settings file \"" + folder + "\": Is a directory"},
        {{"--list", Path("missing.lst")},
         "cannot read the list file \"" + Path("missing.lst") + "\": No such file"},
        {{"--list", folder}, "\": Is a directory"},
        {{"--list", Path("empty.lst")}, "holds no addresses (it needs an [IP List] section"},
        {{"--list", "/dev/zero"}, "list file \"/dev/zero\" holds more than 16 MiB"},
        {{"-o", Path("nowhere/out.txt"), "127.0.0.1"},
         "the folder \"" + Path("nowhere") + "\" does not exist"},
        {{"-o", folder, "127.0.0.1"},
         "cannot write the results to \"" + folder + "\": Is a directory"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunInProcess(c.arguments);
        const QString err = QString::fromUtf8(result.err);
        EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput) << err.toStdString();
        EXPECT_TRUE(err.startsWith("vantor-ipscan: ") && err.contains(c.message))
            << "expected: " << c.message.toStdString() << "\ngot: " << err.toStdString();
        EXPECT_TRUE(result.out.isEmpty()) << c.message.toStdString();
    }
}

// ---- Whole scans in this process ---------------------------------------------

// Starts nmbd for a NetBIOS node named LABHOST in workgroup LABGROUP on the
// host, and waits until it answers node-status queries asked from the asker.
void StartNetBiosNode(vantor::test::Lab& lab, const vantor::test::LabHost& host,
                      const vantor::test::LabHost& asker, const QString& stateDir) {
    QDir().mkpath(stateDir);
    QFile config(stateDir + "/smb.conf");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[global]\nnetbios name = LABHOST\nworkgroup = LABGROUP\n"
                                "interfaces = %1/24\nbind interfaces only = yes\n"
                                "lock directory = %2\nstate directory = %2\n"
                                "cache directory = %2\npid directory = %2\nprivate dir = %2\n"
                                "log file = %2/log\n")
                     .arg(QString::fromStdString(host.address), stateDir)
                     .toUtf8());
    config.close();
    lab.Start(host, "exec nmbd -F --no-process-group -s " + config.fileName().toStdString());
    bool answering = false;
    for (int attempt = 0; attempt < 20 && !answering; ++attempt) {
        std::string output;
        lab.Run(asker, "nmblookup -A " + host.address, &output);
        answering = output.find("LABGROUP") != std::string::npos;
    }
    ASSERT_TRUE(answering) << "nmbd did not answer in the lab";
}

// Starts a TCP listener on the host and waits until it accepts.
void StartListener(vantor::test::Lab& lab, const vantor::test::LabHost& host, int port) {
    lab.Start(host,
              "exec python3 -c 'import socket, time\n"
              "s = socket.socket()\n"
              "s.bind((\"0.0.0.0\", " +
                  std::to_string(port) +
                  "))\n"
                  "s.listen(64)\n"
                  "time.sleep(300)'");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QTcpSocket probe;
            probe.setProxy(QNetworkProxy::NoProxy);
            probe.connectToHost(QString::fromStdString(host.address), port);
            return probe.waitForConnected(200);
        },
        10000))
        << "the listener on " << host.address << " did not start";
}

// Targets from the command line, a targets file and standard input, merged:
// one run, each address once, the "Scanned IP" line naming the first and the
// last address scanned.
TEST_F(CommandLineTest, SeveralTargetsFromArgumentsFileAndStandardInput) {
    vantor::test::ScopedResolverFiles files(kLabHosts, kNoNameServer);
    const QString targets = WriteFile("targets.txt", "# lab\n\n127.0.0.2\n127.0.0.9\n");
    vantor::test::InProcessStreams streams;
    streams.input = "alpha.lab\n  127.0.0.20  \n";
    CliResult result = RunInProcess(
        Quick({"--format", "csv", "127.0.0.1-3", "-f", targets, "--targets-file", "-"}), streams);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(Lines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,,,echo", "127.0.0.2,yes,,,,,,,echo",
                           "127.0.0.3,yes,,,,,,,echo", "127.0.0.7,yes,,,,,,,echo",
                           "127.0.0.9,yes,,,,,,,echo", "127.0.0.20,yes,,,,,,,echo", ""}));

    result = RunInProcess(Quick({"-f", "-", "127.0.0.4"}), streams);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = Lines(result.out);
    EXPECT_EQ(lines[3], "Scanned IP 127.0.0.4 - 127.0.0.20");
    EXPECT_EQ(lines.size(), 7 + 3 + 1);
}

// A list file: its dead entries are listed only with --dead, like every
// other target; the "Scanned IP" line names the lowest and highest address.
TEST_F(CommandLineTest, ListFileEntriesAreTargetsAndDeadOnesNeedDead) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(7));
    const QString list = WriteFile(
        "hosts.lst",
        ("[IP List]\r\nCount=3\r\n1=127.0.0.9\r\n2=" + silent + "\r\n3=127.0.0.3\r\n").toUtf8());

    const CliResult text = RunInProcess(Quick({"--list", list}));
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    vantor::app::ResultModel expected;
    for (const QString address : {"127.0.0.3", "127.0.0.9"}) {
        expected.AddResultRow(address, 1);
    }
    EXPECT_EQ(QString::fromUtf8(text.out),
              vantor::app::BuildExportText(expected, silent, "127.0.0.9"));

    const CliResult csv = RunInProcess(Quick({"--list", list, "--format", "csv", "--dead"}));
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(Lines(csv.out).mid(1),
              (QStringList{silent + ",no,,,,,,,none", "127.0.0.3,yes,,,,,,,echo",
                           "127.0.0.9,yes,,,,,,,echo", ""}));
}

// A settings file refused for its size gives the defaults, and list entries
// that cannot be addresses are left out: the run goes on and says so.
TEST_F(CommandLineTest, RefusedSettingsAndLeftOutEntriesAreTold) {
    const QString list =
        WriteFile("hostile.lst", "[IP List]\r\nCount=2\r\n1=\x1b[2J127.0.0.2\r\n2=127.0.0.3\r\n");
    CliResult result = RunInProcess(Quick({"--list", list, "--format", "csv"}));
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("vantor-ipscan: 1 entry of the list file"))
        << result.err.toStdString();
    EXPECT_FALSE(result.err.contains('\x1b'));
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.3,yes,,,,,,,echo", ""}));

    result = RunInProcess({"--settings", "/dev/zero", "--format", "csv", "--no-info", "127.0.0.1"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(
        result.err.contains("vantor-ipscan: The settings file \"/dev/zero\" holds more "
                            "than 1 MiB"))
        << result.err.toStdString();
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.1,yes,,,,,,,echo", ""}));
}

// The window's options.ini is never read: the defaults and the command line
// decide, or a settings file named with --settings.
TEST_F(CommandLineTest, SettingsComeFromDefaultsOrTheNamedFileNeverTheWindows) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(1)) + "-" +
                           QString::fromStdString(vantor::test::Lab::SilentAddress(3));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    const QByteArray before = ReadWholeFile(windowSettings);

    // Defaults: no dead rows, no port scan (the window's file asks for both).
    CliResult result = RunInProcess({"--format", "csv", "--no-info", "127.0.0.1"});
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.1,yes,,,,,,,echo", ""}));
    EXPECT_EQ(OptionsSetting.ScanThread, 40);
    EXPECT_EQ(OptionsSetting.IPTimeout, 2000);
    EXPECT_EQ(OptionsSetting.PortTimeout, 100);
    EXPECT_FALSE(OptionsSetting.ShowDeadHost);

    // A named file, and the command line over it.
    const QString named = WriteOptionsFile(Path("named.ini"), {{"Only Scan IP", "1"},
                                                               {"Show Dead Host", "1"},
                                                               {"Scan Port", "1"},
                                                               {"Port", port},
                                                               {"IP Timeout", "250"},
                                                               {"Scan Thread", "3"}});
    result = RunInProcess({"--settings", named, "--format", "csv", "127.0.0.1"});
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.1,yes,,,,," + port + ",,echo", ""}));
    EXPECT_EQ(OptionsSetting.ScanThread, 3);
    EXPECT_EQ(OptionsSetting.IPTimeout, 250);
    result = RunInProcess({"--settings", named, "--format", "csv", "--dead", "--no-ports",
                           "--threads", "2", "-t", "200", silent});
    EXPECT_EQ(Lines(result.out).size(), 5) << result.out.toStdString();  // header, 3 dead, end
    EXPECT_EQ(OptionsSetting.ScanThread, 2);
    EXPECT_EQ(OptionsSetting.IPTimeout, 200);

    EXPECT_EQ(ReadWholeFile(windowSettings), before);
    EXPECT_EQ(ReadWholeFile(named).contains("Scan Thread=3"), true);
}

// The export text, CSV and JSON of one lab scan, each compared with what the
// window's scan controller and export make of the same range and settings.
TEST_F(CommandLineTest, OutputFormsMatchTheWindowsScanOfTheSameLab) {
    vantor::test::Lab lab;
    const auto& node = lab.AddHost();    // 10.200.0.10: NetBIOS names
    const auto& server = lab.AddHost();  // 10.200.0.11: an open port
    ASSERT_NO_FATAL_FAILURE(StartNetBiosNode(lab, node, server, Path("nmbd")));
    const int port = 8080;
    ASSERT_NO_FATAL_FAILURE(StartListener(lab, server, port));
    const QString settings = WriteOptionsFile(Path("lab.ini"), {{"Only Scan IP", "0"},
                                                                {"Scan Port", "1"},
                                                                {"Port", "8080, 1"},
                                                                {"Show Dead Host", "0"},
                                                                {"IP Timeout", "400"},
                                                                {"Port Timeout", "300"},
                                                                {"Scan Thread", "4"}});
    const QString first = QString::fromStdString(node.address);
    const QString last = QString::fromStdString(server.address);

    // The window's way: the controller over a model, then the export.
    vantor::settings::LoadSaveOptionsAt(settings, true, nullptr);
    vantor::app::ResultModel window;
    vantor::test::RecordingControls controls;
    controls.startIP = first;
    controls.endIP = last;
    controls.localIP = vantor::platform::LocalIPv4();
    vantor::app::ScanController controller(window, controls);
    controller.bStartScanClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.IsRunning(); }, 60000));
    ASSERT_EQ(window.RowCount(), 2);
    EXPECT_EQ(window.GetCell(0, 1).trimmed(), "LABGROUP");
    EXPECT_EQ(window.GetCell(1, 5), "8080");

    const QStringList common{"--settings", settings, first + "-" + last};
    const CliResult text = RunInProcess(common);
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(text.out), vantor::app::BuildExportText(window, first, last));
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();

    const CliResult csv = RunInProcess(common + QStringList{"--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    QStringList expectedCsv{vantor::cli::kCsvHeader};
    for (int row = 0; row < window.RowCount(); ++row) {
        QStringList fields{window.RowAddress(row), window.RowMark(row) ? "yes" : "no"};
        for (int column = 1; column <= 6; ++column) {
            fields << window.GetCell(row, column);
        }
        fields << vantor::cli::AnswerText(window.RowMark(row));
        expectedCsv << fields.join(',');
    }
    expectedCsv << "";
    EXPECT_EQ(Lines(csv.out).join('\n').toStdString(), expectedCsv.join('\n').toStdString());

    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const CliResult json = RunInProcess(common + QStringList{"--format", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(document["version"].toString(), QLatin1String(vantor::kVersion));
    const QString startedAt = document["startedAt"].toString();
    EXPECT_TRUE(startedAt.endsWith('Z')) << startedAt.toStdString();
    const QDateTime started = QDateTime::fromString(startedAt, Qt::ISODateWithMs);
    EXPECT_TRUE(started.isValid() && started >= before &&
                started <= QDateTime::currentDateTimeUtc())
        << startedAt.toStdString();
    EXPECT_TRUE(document["durationMs"].isDouble());
    EXPECT_GT(document["durationMs"].toInteger(), 0);  // a NetBIOS wait at least
    EXPECT_EQ(document["scanned"].toObject()["start"].toString(), first);
    EXPECT_EQ(document["scanned"].toObject()["end"].toString(), last);
    const QJsonArray hosts = document["hosts"].toArray();
    ASSERT_EQ(hosts.size(), window.RowCount());
    const char* keys[] = {"workgroup", "hostName", "user", "mac"};
    for (int row = 0; row < window.RowCount(); ++row) {
        const QJsonObject h = hosts[row].toObject();
        EXPECT_EQ(h["address"].toString(), window.RowAddress(row));
        EXPECT_EQ(h["reply"].toBool(), window.RowMark(row) == 1);
        for (int column = 1; column <= 4; ++column) {
            const QString cell = window.GetCell(row, column);
            const bool missing = cell.trimmed().isEmpty() || cell == "N/A" || cell == "N/S" ||
                                 cell == QStringLiteral("[不知]");
            const QJsonValue value = h[keys[column - 1]];
            EXPECT_EQ(value, missing ? QJsonValue(QJsonValue::Null) : QJsonValue(cell))
                << keys[column - 1] << " of row " << row;
        }
    }
    EXPECT_TRUE(json.out.contains("null")) << "the lab leaves some cell without a value";
    EXPECT_EQ(hosts[0].toObject()["ports"].toArray(), QJsonArray{});
    EXPECT_EQ(hosts[1].toObject()["ports"].toArray(), QJsonArray{port});
}

// Missing values are null, and so are the ports when no port scan ran.
TEST(JsonFormTest, MissingValuesAndPortsWithoutAPortScanAreNull) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", 1);
    rows.SetCell(0, 1, "N/A");
    rows.SetCell(0, 2, QStringLiteral("[不知]"));
    rows.SetCell(0, 3, "alice");
    rows.SetCell(0, 5, "22,80");
    rows.AddResultRow("10.0.0.2", 0);
    rows.SetCell(1, 1, "N/S");
    vantor::cli::ScanFacts facts{"10.0.0.1", "10.0.0.2",
                                 QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6), Qt::UTC), 1234,
                                 false};
    for (const bool portScanRan : {false, true}) {
        facts.portScanRan = portScanRan;
        const QJsonObject document =
            QJsonDocument::fromJson(vantor::cli::ResultsAsJson(rows, facts)).object();
        EXPECT_EQ(document["startedAt"].toString(), "2026-01-02T03:04:05.006Z");
        EXPECT_EQ(document["durationMs"].toInteger(), 1234);
        EXPECT_EQ(document["version"].toString(), QLatin1String(vantor::kVersion));
        const QJsonObject live = document["hosts"].toArray()[0].toObject();
        const QJsonObject dead = document["hosts"].toArray()[1].toObject();
        for (const char* key : {"workgroup", "hostName", "mac"}) {
            EXPECT_TRUE(live[key].isNull()) << key;
            EXPECT_TRUE(dead[key].isNull()) << key;
        }
        EXPECT_EQ(live["user"].toString(), "alice");
        EXPECT_TRUE(dead["ports"].isNull());
        if (portScanRan) {
            EXPECT_EQ(live["ports"].toArray(), (QJsonArray{22, 80}));
        } else {
            EXPECT_TRUE(live["ports"].isNull());
        }
    }
}

// A host that drops echo requests is found by its ARP answer, with its
// hardware address and vendor; --netbios-only switches that off for the run.
TEST_F(CommandLineTest, NetbiosOnlyLeavesOutWhatNetBiosDoesNotTell) {
    vantor::test::Lab lab;
    const auto& hidden = lab.AddEchoIgnoringHost();
    lab.SetHardwareAddress(hidden, "00:0c:29:00:00:2a");
    const QString address = QString::fromStdString(hidden.address);
    const QStringList common{"--format", "csv", "-t", "300", address};

    const CliResult extended = RunInProcess(common);
    ASSERT_EQ(extended.exitCode, 0) << extended.err.toStdString();
    EXPECT_EQ(
        Lines(extended.out).mid(1),
        (QStringList{address + ",no,N/A,N/A,N/A,00-0C-29-00-00-2A,,\"VMware, Inc.\",arp", ""}));

    const CliResult json = RunInProcess({"--format", "json", "-t", "300", address});
    const QJsonObject host =
        QJsonDocument::fromJson(json.out).object()["hosts"].toArray().at(0).toObject();
    EXPECT_EQ(host["answer"].toString(), "arp");
    EXPECT_EQ(host["vendor"].toString(), "VMware, Inc.");
    EXPECT_FALSE(host["reply"].toBool());

    const CliResult netbiosOnly = RunInProcess(QStringList{"--netbios-only"} + common);
    EXPECT_EQ(Lines(netbiosOnly.out).mid(1), QStringList{""});
    const CliResult dead =
        RunInProcess({"--netbios-only", "--dead", "--format", "json", "-t", "300", address});
    const QJsonObject silent =
        QJsonDocument::fromJson(dead.out).object()["hosts"].toArray().at(0).toObject();
    EXPECT_EQ(silent["answer"].toString(), "none");
    EXPECT_TRUE(silent["vendor"].isNull());
}

TEST(CsvFormTest, CellsAreQuotedAndFormulasDisarmed) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", 1);
    rows.SetCell(0, 1, "=HYPERLINK(\"x\")");
    rows.SetCell(0, 2, "a,b");
    rows.SetCell(0, 3, "-x");
    rows.SetCell(0, 5, "22,80");
    EXPECT_EQ(
        vantor::cli::ResultsAsCsv(rows),
        QByteArray(
            vantor::cli::kCsvHeader.toUtf8() +
            "\r\n10.0.0.1,yes,\"'=HYPERLINK(\"\"x\"\")\",\"a,b\",\"'-x\",,\"22,80\",,echo\r\n"));
}

// Cells from the network on their way out: no control character reaches a
// terminal, no NUL reaches CSV or JSON; dead rows only when asked; by address.
TEST(OutputRowsTest, ControlCharactersNeverReachATerminalNorNulAFile) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.9", 1);
    rows.AddResultRow("10.0.0.10", 0);
    rows.AddResultRow("10.0.0.2", 1);
    rows.SetCell(0, 2, QStringLiteral("EVIL\x1b[2J\u009b31m\x7f\tX"));
    rows.SetCell(0, 3, QString::fromUtf8("nul\0here", 8));

    const vantor::cli::OutputRows terminal(rows, false, vantor::cli::CellCleaning::ForTerminal);
    ASSERT_EQ(terminal.RowCount(), 2);
    EXPECT_EQ(terminal.RowAddress(0), "10.0.0.2");
    EXPECT_EQ(terminal.GetCell(1, 2), QStringLiteral("EVIL\uFFFD[2J\uFFFD31m\uFFFD\uFFFDX"));
    QString text = QString::fromUtf8(vantor::cli::ResultsAsExportText(terminal, {}));
    text.remove(QStringLiteral("\r\n"));
    ASSERT_TRUE(text.contains(QStringLiteral("EVIL\uFFFD[2J")));
    for (const QChar c : text) {
        EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            << "control character " << int(c.unicode()) << " in the text for a terminal";
    }

    const vantor::cli::OutputRows file(rows, true, vantor::cli::CellCleaning::DropNul);
    ASSERT_EQ(file.RowCount(), 3);
    EXPECT_EQ(file.RowAddress(2), "10.0.0.10");
    EXPECT_EQ(file.GetCell(1, 3), "nulhere");
    EXPECT_FALSE(vantor::cli::ResultsAsCsv(file).contains('\0'));
    const QByteArray json = vantor::cli::ResultsAsJson(file, {});
    EXPECT_FALSE(json.contains('\0') || json.contains("\\u0000")) << json.toStdString();
    EXPECT_EQ(file.RepliedCount(), 2);
}

// Input holding an escape sequence never reaches the terminal as one: a list
// entry is left out when the list loads, a target is quoted with the
// sequence disarmed.
TEST_F(CommandLineTest, MessagesQuotingInputCarryNoControlCharacters) {
    const QString list =
        WriteFile("evil.lst", "[IP List]\r\nCount=1\r\n1=127.0.0.1\x1b[2J\x9b\x07\r\n");
    const QString targets = WriteFile("evil.txt", "127.0.0.1\x1b[2J\x9b\x07\n");
    const CliResult fromList = RunInProcess(Quick({"--list", list}));
    EXPECT_EQ(fromList.exitCode, vantor::cli::kExitBadInput);
    EXPECT_TRUE(fromList.err.contains("1 entry of the list file")) << fromList.err.toStdString();
    const CliResult fromTargets = RunInProcess(Quick({"-f", targets}));
    EXPECT_EQ(fromTargets.exitCode, vantor::cli::kExitBadInput);
    EXPECT_TRUE(QString::fromUtf8(fromTargets.err).contains(QStringLiteral("127.0.0.1\uFFFD[2J")))
        << fromTargets.err.toStdString();
    for (const CliResult* result : {&fromList, &fromTargets}) {
        const QString err = QString::fromUtf8(result->err);
        for (const QString& line : err.split(u'\n')) {
            for (const QChar c : line) {
                EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
                    << "control character " << int(c.unicode()) << " in " << err.toStdString();
            }
        }
    }
}

TEST_F(CommandLineTest, HostInformationFillsTheCellsUnlessOnlyIpIsScanned) {
    const CliResult info = RunInProcess({"--format", "csv", "-t", "300", "127.0.0.1"});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QStringList row = Lines(info.out).at(1).split(',');
    ASSERT_EQ(row.size(), 9);
    for (int field = 2; field <= 5; ++field) {
        EXPECT_FALSE(row[field].isEmpty()) << "cell " << field - 1;
    }
    const CliResult bare = RunInProcess({"--format", "csv", "--no-info", "127.0.0.1"});
    EXPECT_EQ(Lines(bare.out).at(1), "127.0.0.1,yes,,,,,,,echo");
}

TEST_F(CommandLineTest, OutputFileTakesTheResultsAndAFailedWriteExitsWithFour) {
    const QString out = WriteFile("scan.txt", "old");  // replaced, not appended to
    CliResult result = RunInProcess(Quick({"-o", out, "127.0.0.1-2"}));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    const QStringList lines = Lines(ReadWholeFile(out));
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[3], "Scanned IP 127.0.0.1 - 127.0.0.2");
    EXPECT_TRUE(lines[7].startsWith("127.0.0.1 "));

    // A device is written in place, never replaced: a node of its own, the
    // kernel's "full" device, which refuses every write.
    const QString full = Path("full");
    ASSERT_EQ(::mknod(full.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(1, 7)), 0);
    for (const char* format : {"text", "list"}) {
        result = RunInProcess(Quick({"-o", full, "--format", format, "127.0.0.1"}));
        EXPECT_EQ(result.exitCode, vantor::cli::kExitWriteFailed) << format;
        EXPECT_EQ(QString::fromUtf8(result.err), "vantor-ipscan: cannot write the results to \"" +
                                                     full + "\": No space left on device\n");
        EXPECT_FALSE(QFileInfo(full).isFile());
    }
}

// A system where the echo requester cannot start: the run ends with 3, also
// when the failure only shows once the workers start.
TEST_F(CommandLineTest, IcmpFailureDuringTheSweepEndsTheRunWithThree) {
    class FailAfterFirstLoad : public vantor::icmp::IcmpLoader {
    public:
        std::unique_ptr<vantor::icmp::IcmpProvider> Load() override {
            return loads_++ == 0 ? real_->Load() : nullptr;
        }

    private:
        int loads_ = 0;
        std::shared_ptr<vantor::icmp::IcmpLoader> real_ = vantor::icmp::MakeSocketIcmpLoader();
    };
    const vantor::icmp::ScopedIcmpLoader loader(std::make_shared<FailAfterFirstLoad>());
    const CliResult result = RunInProcess(Quick({"127.0.0.1-127.0.0.9"}));
    EXPECT_EQ(result.exitCode, vantor::cli::kExitIcmpRefused);
    EXPECT_EQ(result.err, "vantor-ipscan: Unable to register icmp.dll\n");
    EXPECT_TRUE(result.out.isEmpty());
}

// ---- Progress ----------------------------------------------------------------

TEST(ProgressLineTest, BarPercentAndStatusFitTheTerminal) {
    using vantor::cli::ProgressLine;
    EXPECT_EQ(ProgressLine(5000, "Scanning IP Address...", 80),
              "[####################--------------------]  50%  Scanning IP Address...");
    EXPECT_EQ(ProgressLine(10000, "", 30), "[#####################] 100%");
    EXPECT_EQ(ProgressLine(12000, "x", 30), ProgressLine(10000, "x", 30));
    EXPECT_EQ(ProgressLine(0, "Scanning IP Information...", 40),
              "[-------------------------------]   0%");
    // The full-width colon takes two terminal columns.
    const QString portStatus = QStringLiteral("Scanning 10.0.0.1 Port\uFF1A80");
    EXPECT_TRUE(ProgressLine(0, portStatus, 73).endsWith(" Port"));
    EXPECT_TRUE(ProgressLine(0, portStatus, 74).endsWith(QStringLiteral(" Port\uFF1A")));
    EXPECT_TRUE(ProgressLine(0, "a\x1b[2Jb", 80).endsWith(QStringLiteral("a\uFFFD[2Jb")));
}

// Thousands of changes in a burst (a port scan changes its status for every
// probe) draw at most one frame at once and the latest state a moment later;
// a terminal without escapes gets carriage returns and blanks only.
TEST(ProgressBarTest, RedrawsAreThrottledAndPlainTerminalsGetNoEscapes) {
    for (const bool escapes : {true, false}) {
        QBuffer terminal;
        terminal.open(QIODevice::WriteOnly);
        vantor::cli::TerminalControls controls({"10.0.0.1", "10.0.0.9", false}, {},
                                               {&terminal, 100, escapes}, {});
        controls.SetStatusText("Scanning IP Address...");
        controls.ShowProgress();
        for (int step = 0; step < 10000; ++step) {
            controls.AdvanceProgress(1);
            controls.SetStatusText(QStringLiteral("Scanning 10.0.0.1 Port:%1").arg(step));
        }
        const auto frames = [&terminal] { return terminal.data().count('\r'); };
        EXPECT_EQ(frames(), 1) << terminal.data().toStdString();
        QTRY_COMPARE_WITH_TIMEOUT(frames(), 2, 5000);
        EXPECT_TRUE(terminal.data().contains("100%  Scanning 10.0.0.1 Port:9999"));
        controls.ScanFinished();
        EXPECT_EQ(terminal.data().contains('\x1b'), escapes) << terminal.data().toStdString();
        if (!escapes) {
            // The line is taken away by blanks over its whole width.
            const qsizetype lastFrame = terminal.data().lastIndexOf('\r', -2);
            const qsizetype width =
                vantor::cli::ProgressLine(10000, "Scanning 10.0.0.1 Port:9999", 100).size();
            EXPECT_EQ(terminal.data().mid(lastFrame), '\r' + QByteArray(width, ' ') + '\r');
        }
    }
}

// Over more than 10,000 addresses the bar moves address by address instead
// of standing at 0 % until the sweep ends.
TEST(ProgressBarTest, SweepProgressMovesOverALargeRange) {
    class Positions : public vantor::test::RecordingControls {
    public:
        std::vector<int> seen;
        void AdvanceProgress(int step) override {
            RecordingControls::AdvanceProgress(step);
            seen.push_back(progress);
        }
    };
    vantor::settings::LoadSaveOptionsAt("/dev/null", true, nullptr);
    OptionsSetting.OnlyScanIP = true;
    OptionsSetting.ShowDeadHost = false;
    OptionsSetting.IPTimeout = 300;
    OptionsSetting.ScanThread = 8;
    vantor::app::ResultModel rows;
    Positions controls;
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.63.254";  // 16,382 addresses
    vantor::app::ScanController controller(rows, controls);
    QSignalSpy finished(&controller, &vantor::app::ScanController::finished);
    controller.bStartScanClick();
    ASSERT_TRUE(finished.wait(120000));
    ASSERT_FALSE(controls.seen.empty());
    EXPECT_EQ(controls.seen.back(), 10000);
    const auto midway = std::count_if(controls.seen.begin(), controls.seen.end(), [](int position) {
        return position > 0 && position < 10000;
    });
    EXPECT_GT(midway, 9000);
}

}  // namespace
