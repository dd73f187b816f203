// The scan without a window: its command line, its bad-input messages, its
// three output forms, list files and settings files, run in this process over
// buffers and as the real program, on loopback and on lab hosts.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "app/CommandLine.h"
#include "app/Export.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/TerminalDisplay.h"
#include "app/TerminalOutput.h"
#include "app/helpers/RecordingControls.h"
#include "helpers/CliRun.h"
#include "icmp/IcmpProvider.h"
#include "icmp/SocketIcmp.h"
#include "platform/Adapters.h"
#include "settings/Global.h"
#include "support/Lab.h"

using vantor::app::OutputFormat;
using vantor::app::ParseAddressRange;
using vantor::app::ParseCommandLine;
using vantor::app::ParsedCommandLine;
using vantor::settings::OptionsSetting;
using vantor::test::CliResult;
using vantor::test::ReadWholeFile;
using vantor::test::RunInProcess;
using vantor::test::WriteOptionsFile;

namespace {

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The program's own settings file, for runs that name none: quick scans.
        defaultSettings =
            WriteOptionsFile(Path("options.ini"),
                             {{"Only Scan IP", "1"}, {"IP Timeout", "300"}, {"Scan Thread", "8"}});
        vantor::settings::OverrideSettingsFilePath(defaultSettings);
    }
    void TearDown() override { vantor::settings::OverrideSettingsFilePath({}); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString defaultSettings;
};

QStringList Lines(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
}

// ---- Ranges and port lists ---------------------------------------------------

TEST(AddressRangeTest, AcceptedFormsGiveTheirEndsInTheOrderGiven) {
    const struct {
        const char* text;
        const char* start;
        const char* end;
        std::uint64_t size;
    } cases[] = {
        {"192.168.1.1-192.168.1.254", "192.168.1.1", "192.168.1.254", 254},
        {"  192.168.1.1 - 192.168.1.254 ", "192.168.1.1", "192.168.1.254", 254},
        {"10.0.0.9-10.0.0.3", "10.0.0.9", "10.0.0.3", 7},
        {"192.168.1.1-254", "192.168.1.1", "192.168.1.254", 254},
        {"192.168.1.7", "192.168.1.7", "192.168.1.7", 1},
        {"010.000.000.001", "10.0.0.1", "10.0.0.1", 1},  // decimal, never octal
        {"192.168.1.77/24", "192.168.1.1", "192.168.1.254", 254},
        {"10.0.0.4/31", "10.0.0.4", "10.0.0.5", 2},
        {"10.0.0.4/32", "10.0.0.4", "10.0.0.4", 1},
        {"10.0.0.0/12", "10.0.0.1", "10.15.255.254", 1048574},
        {"0.0.0.0-0.15.255.255", "0.0.0.0", "0.15.255.255", 1048576},
    };
    for (const auto& c : cases) {
        QString error;
        const auto range = ParseAddressRange(c.text, &error);
        ASSERT_TRUE(range) << c.text << ": " << error.toStdString();
        EXPECT_EQ(range->start, c.start) << c.text;
        EXPECT_EQ(range->end, c.end) << c.text;
        EXPECT_EQ(range->size, c.size) << c.text;
    }
}

TEST(AddressRangeTest, MalformedAndOversizedRangesAreRefusedWithTheReason) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "the range is empty"},
        {"1.2.3", "\"1.2.3\" is not an IPv4 address"},
        {"1.2.3.256", "\"1.2.3.256\" is not an IPv4 address"},
        {"0x7f.0.0.1", "\"0x7f.0.0.1\" is not an IPv4 address"},
        {"\u0661\u0662\u0667.0.0.1", "is not an IPv4 address"},  // digits, but not ASCII
        {"1.2.3.4-", "\"\" is not an IPv4 address"},
        {"1.2.3.4-1.2.3", "\"1.2.3\" is not an IPv4 address"},
        {"1.2.3.4-256", "\"256\" is not an IPv4 address"},
        {"1.2.3.4-5-6", "use one \"-\" between the two ends"},
        {"1.2.3.4 1.2.3.9", "\"1.2.3.4 1.2.3.9\" is not an IPv4 address"},
        {"1.2.3.4/33", "the prefix length must be a number from 0 to 32"},
        {"1.2.3.4/", "the prefix length must be a number from 0 to 32"},
        {"10.0.0.0/11", "holds 2097150 addresses; a scan takes at most 1048576"},
        {"0.0.0.0-255.255.255.255", "holds 4294967296 addresses"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(ParseAddressRange(c.text, &error)) << c.text;
        EXPECT_TRUE(error.contains(c.message)) << c.text << " gave: " << error.toStdString();
    }
}

TEST(PortListTest, PortsAndRangesWithinOneTo65535Only) {
    for (const char* good : {"22", "22,80", " 22 , 8000 - 8080 ", "1-65535"}) {
        QString error;
        EXPECT_TRUE(vantor::app::IsValidPortList(good, &error)) << good << error.toStdString();
    }
    const struct {
        const char* text;
        const char* bad;
    } cases[] = {
        {"", ""},         {"0", "0"},     {"65536", "65536"}, {"22,,80", ""},
        {"http", "http"}, {"80-", "80-"}, {"22;80", "22;80"}, {"\u0662\u0662", "\u0662\u0662"}};
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(vantor::app::IsValidPortList(c.text, &error)) << c.text;
        EXPECT_TRUE(error.contains(QStringLiteral("\"%1\" is not a port").arg(c.bad)))
            << error.toStdString();
    }
}

// ---- The command line --------------------------------------------------------

TEST(ParseCommandLineTest, EveryOptionReachesTheRequest) {
    ParsedCommandLine parsed =
        ParseCommandLine({"vantor-ipscan",  "-r",        "127.0.0.1-5", "-p",        "22,80",
                          "--format",       "json",      "-o",          "out.json",  "--settings",
                          "s.ini",          "--threads", "7",           "-t",        "300",
                          "--port-timeout", "150",       "--dead",      "--no-info", "-q"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Scan) << parsed.text.toStdString();
    auto r = parsed.request;
    ASSERT_TRUE(r.range);
    EXPECT_EQ(r.range->end, "127.0.0.5");
    EXPECT_EQ(r.scanPort, true);
    EXPECT_EQ(r.ports, "22,80");
    EXPECT_EQ(r.format, OutputFormat::Json);
    EXPECT_EQ(r.outputPath, "out.json");
    EXPECT_EQ(r.settingsPath, "s.ini");
    EXPECT_EQ(r.threads, 7);
    EXPECT_EQ(r.ipTimeout, 300);
    EXPECT_EQ(r.portTimeout, 150);
    EXPECT_EQ(r.showDeadHost, true);
    EXPECT_EQ(r.onlyScanIP, true);
    EXPECT_TRUE(r.quiet);
    EXPECT_TRUE(r.listPath.isEmpty());

    parsed = ParseCommandLine(
        {"vantor-ipscan", "--list", "x.lst", "--alive", "--info", "--no-ports", "--format", "CSV"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Scan) << parsed.text.toStdString();
    r = parsed.request;
    EXPECT_FALSE(r.range);
    EXPECT_EQ(r.listPath, "x.lst");
    EXPECT_EQ(r.showDeadHost, false);
    EXPECT_EQ(r.onlyScanIP, false);
    EXPECT_EQ(r.scanPort, false);
    EXPECT_EQ(r.format, OutputFormat::Csv);
    // Not given: the settings decide.
    EXPECT_FALSE(r.threads || r.ipTimeout || r.portTimeout);
    EXPECT_FALSE(r.quiet);

    // The range may also stand on its own, in three words as people write it.
    parsed = ParseCommandLine({"vantor-ipscan", "10.0.0.1", "-", "10.0.0.9", "-o", "-"});
    ASSERT_EQ(parsed.action, ParsedCommandLine::Action::Scan) << parsed.text.toStdString();
    EXPECT_EQ(parsed.request.range->size, 9u);
    EXPECT_TRUE(parsed.request.outputPath.isEmpty());
    EXPECT_EQ(parsed.request.format, OutputFormat::Text);
}

TEST(ParseCommandLineTest, HelpAndVersion) {
    for (const char* option : {"--help", "-h"}) {
        const CliResult help = RunInProcess({option});
        EXPECT_EQ(help.exitCode, 0);
        const QString text = QString::fromUtf8(help.out);
        EXPECT_TRUE(text.startsWith("Usage: vantor-ipscan [options] [range]\n"))
            << text.toStdString();
        for (const char* name :
             {"--range", "--list", "--ports", "--no-ports", "--format", "--output", "--settings",
              "--threads", "--timeout", "--port-timeout", "--dead", "--alive", "--no-info",
              "--info", "--quiet", "--version", "Ranges:", "192.168.1.0/24", "Exit status"}) {
            EXPECT_TRUE(text.contains(name)) << name;
        }
        EXPECT_TRUE(help.err.isEmpty());
    }
    const CliResult version = RunInProcess({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "vantor-ipscan (Vantor IP Scanner) 1.0\n");
}

TEST_F(CommandLineTest, BadInputExitsWithTwoAndSaysWhy) {
    QFile(Path("empty.lst")).open(QIODevice::WriteOnly);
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
        {{"--format", "xml", "127.0.0.1"}, "--format takes text, csv or json, not \"xml\""},
        {{"--dead", "--alive", "127.0.0.1"}, "--dead and --alive contradict each other"},
        {{"--info", "--no-info", "127.0.0.1"}, "--no-info and --info contradict each other"},
        {{"-p", "22", "--no-ports", "127.0.0.1"}, "--ports and --no-ports contradict each other"},
        {{"-p", "22,x", "127.0.0.1"}, "bad port list \"22,x\": \"x\" is not a port"},
        {{"-r", "127.0.0.1", "127.0.0.2"}, "give the range once"},
        {{"--list", "x.lst", "127.0.0.1"}, "give either a range or --list, not both"},
        {{"999.1.1.1"}, "bad range \"999.1.1.1\": \"999.1.1.1\" is not an IPv4 address"},
        {{}, "nothing to scan: give a range such as 192.168.1.1-192.168.1.254, or --list FILE"},
        {{"--settings", Path("missing.ini"), "127.0.0.1"},
         "cannot read the settings file \"" + Path("missing.ini") + "\": No such file"},
        {{"--settings", folder, "127.0.0.1"},
         "cannot read the settings file \"" + folder + "\": Is a directory"},
        {{"--list", Path("missing.lst")},
         "cannot read the list file \"" + Path("missing.lst") + "\": No such file"},
        {{"--list", folder}, "\": Is a directory"},
        {{"--list", Path("empty.lst")}, "holds no addresses (it needs an [IP List] section"},
        {{"-o", Path("nowhere/out.txt"), "127.0.0.1"},
         "the folder \"" + Path("nowhere") + "\" does not exist"},
        {{"-o", folder, "127.0.0.1"},
         "cannot write the results to \"" + folder + "\": Is a directory"},
    };
    for (const auto& c : cases) {
        const CliResult result = RunInProcess(c.arguments);
        const QString err = QString::fromUtf8(result.err);
        EXPECT_EQ(result.exitCode, vantor::app::kExitBadInput) << err.toStdString();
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
                                                                {"Show Dead Host", "1"},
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
    EXPECT_EQ(window.GetCell(0, 2).trimmed(), "LABHOST");
    EXPECT_EQ(window.GetCell(1, 5), "8080");

    const QStringList common{"--settings", settings, first + "-" + last};
    const CliResult text = RunInProcess(common);
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(text.out), vantor::app::BuildExportText(window, first, last));
    EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString();

    const CliResult csv = RunInProcess(common + QStringList{"--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    QStringList expectedCsv{vantor::app::kCsvHeader};
    for (int row = 0; row < window.RowCount(); ++row) {
        QStringList fields{window.RowAddress(row), window.RowMark(row) ? "yes" : "no"};
        for (int column = 1; column <= 5; ++column) {
            fields << window.GetCell(row, column);
        }
        expectedCsv << fields.join(',');
    }
    expectedCsv << "";
    EXPECT_EQ(Lines(csv.out).join('\n').toStdString(), expectedCsv.join('\n').toStdString());

    const CliResult json = RunInProcess(common + QStringList{"--format", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(document["scanned"].toObject()["start"].toString(), first);
    EXPECT_EQ(document["scanned"].toObject()["end"].toString(), last);
    const QJsonArray hosts = document["hosts"].toArray();
    ASSERT_EQ(hosts.size(), window.RowCount());
    for (int row = 0; row < window.RowCount(); ++row) {
        const QJsonObject h = hosts[row].toObject();
        EXPECT_EQ(h["address"].toString(), window.RowAddress(row));
        EXPECT_EQ(h["reply"].toBool(), window.RowMark(row) == 1);
        EXPECT_EQ(h["workgroup"].toString(), window.GetCell(row, 1));
        EXPECT_EQ(h["hostName"].toString(), window.GetCell(row, 2));
        EXPECT_EQ(h["user"].toString(), window.GetCell(row, 3));
        EXPECT_EQ(h["mac"].toString(), window.GetCell(row, 4));
    }
    EXPECT_EQ(hosts[0].toObject()["ports"].toArray(), QJsonArray{});
    EXPECT_EQ(hosts[1].toObject()["ports"].toArray(), QJsonArray{port});
}

TEST_F(CommandLineTest, ListFileIsScannedAndNamedByItsEnds) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(7));
    QFile list(Path("hosts.lst"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(
        ("[IP List]\r\nCount=3\r\n1=127.0.0.9\r\n2=" + silent + "\r\n3=127.0.0.3\r\n").toUtf8());
    list.close();

    const CliResult text = RunInProcess({"--list", Path("hosts.lst")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    // After the sweep the rows are sorted by address, as in the window.
    vantor::app::ResultModel expected;
    for (const QString& address : {silent, QString("127.0.0.3"), QString("127.0.0.9")}) {
        expected.AddResultRow(address, 0);
    }
    EXPECT_EQ(QString::fromUtf8(text.out),
              vantor::app::BuildExportText(expected, "127.0.0.9", "127.0.0.3"));

    // Dead entries of a list stay listed, whatever the dead-host setting.
    const CliResult csv = RunInProcess({"--list", Path("hosts.lst"), "--format", "csv", "--alive"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_EQ(Lines(csv.out).mid(1),
              (QStringList{silent + ",no,,,,,", "127.0.0.3,yes,,,,,", "127.0.0.9,yes,,,,,", ""}));
}

TEST_F(CommandLineTest, SettingsFileGivesWhatTheCommandLineDoesNotAndIsNeverWritten) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(1)) + "-" +
                           QString::fromStdString(vantor::test::Lab::SilentAddress(3));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString port = QString::number(server.serverPort());
    WriteOptionsFile(defaultSettings, {{"Only Scan IP", "1"},
                                       {"Show Dead Host", "0"},
                                       {"Scan Port", "1"},
                                       {"Port", port},
                                       {"IP Timeout", "250"},
                                       {"Port Timeout", "777"},
                                       {"Scan Thread", "3"}});
    const QByteArray before = ReadWholeFile(defaultSettings);

    // The program's own file: no dead rows, the port probed.
    CliResult result = RunInProcess({"--format", "csv", "127.0.0.1"});
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.1,yes,,,,," + port, ""}));
    EXPECT_EQ(OptionsSetting.ScanThread, 3);
    EXPECT_EQ(OptionsSetting.IPTimeout, 250);
    EXPECT_EQ(OptionsSetting.PortTimeout, 777);
    result = RunInProcess({"--format", "csv", silent});
    EXPECT_EQ(Lines(result.out), (QStringList{vantor::app::kCsvHeader, ""}));

    // The command line wins over the file.
    result = RunInProcess({"--format", "csv", "--dead", "--no-ports", "--threads", "2", "-t", "200",
                           "--port-timeout", "90", silent});
    EXPECT_EQ(Lines(result.out).size(), 5);  // header, three dead rows, end
    EXPECT_TRUE(result.out.contains(",no,,,,,\r\n"));
    EXPECT_EQ(OptionsSetting.ScanThread, 2);
    EXPECT_EQ(OptionsSetting.IPTimeout, 200);
    EXPECT_EQ(OptionsSetting.PortTimeout, 90);
    result = RunInProcess({"--format", "csv", "127.0.0.1", "-p", "1," + port});
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.1,yes,,,,," + port, ""}));

    // Another file, named on the command line.
    const QString other = WriteOptionsFile(Path("other.ini"), {{"Only Scan IP", "1"}});
    result = RunInProcess({"--format", "csv", "--settings", other, "127.0.0.1"});
    EXPECT_EQ(Lines(result.out).mid(1), (QStringList{"127.0.0.1,yes,,,,,", ""}));
    EXPECT_EQ(OptionsSetting.ScanThread, 40);

    EXPECT_EQ(ReadWholeFile(defaultSettings), before);
}

TEST_F(CommandLineTest, HostInformationFillsTheCellsUnlessOnlyIpIsScanned) {
    const CliResult info = RunInProcess({"--format", "csv", "--info", "127.0.0.1"});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QStringList row = Lines(info.out).at(1).split(',');
    ASSERT_EQ(row.size(), 7);
    for (int field = 2; field <= 5; ++field) {
        EXPECT_FALSE(row[field].isEmpty()) << "cell " << field - 1;
    }
    const CliResult bare = RunInProcess({"--format", "csv", "--no-info", "127.0.0.1"});
    EXPECT_EQ(Lines(bare.out).at(1), "127.0.0.1,yes,,,,,");
}

TEST_F(CommandLineTest, OutputFileTakesTheResultsAndAFailedWriteExitsWithOne) {
    const QString out = Path("scan.txt");
    QFile(out).open(QIODevice::WriteOnly);  // replaced, not appended to
    CliResult result = RunInProcess({"-o", out, "127.0.0.1-2"});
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
    result = RunInProcess({"-o", full, "127.0.0.1"});
    EXPECT_EQ(result.exitCode, vantor::app::kExitFailure);
    EXPECT_EQ(QString::fromUtf8(result.err), "vantor-ipscan: cannot write the results to \"" +
                                                 full + "\": No space left on device\n");
    EXPECT_FALSE(QFileInfo(full).isFile());
}

TEST_F(CommandLineTest, CsvCellsAreQuotedAndFormulasDisarmed) {
    vantor::app::ResultModel rows;
    rows.AddResultRow("10.0.0.1", 1);
    rows.SetCell(0, 1, "=HYPERLINK(\"x\")");
    rows.SetCell(0, 2, "a,b");
    rows.SetCell(0, 3, "-x");
    rows.SetCell(0, 5, "22,80");
    EXPECT_EQ(
        vantor::app::ResultsAsCsv(rows),
        QByteArray(vantor::app::kCsvHeader.toUtf8() +
                   "\r\n10.0.0.1,yes,\"'=HYPERLINK(\"\"x\"\")\",\"a,b\",\"'-x\",,\"22,80\"\r\n"));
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
    const CliResult result = RunInProcess({"127.0.0.1-127.0.0.9"});
    EXPECT_EQ(result.exitCode, vantor::app::kExitIcmpRefused);
    EXPECT_EQ(result.err, "vantor-ipscan: Unable to register icmp.dll\n");
    EXPECT_TRUE(result.out.isEmpty());
}

// ---- The real program -------------------------------------------------------

TEST_F(CommandLineTest, ProgramWritesResultsToStandardOutputAndMessagesToStandardError) {
    const QString program = vantor::test::ProgramPath();
    const QStringList quick{"--settings", defaultSettings, "--format", "csv"};
    CliResult result = vantor::test::RunProgram(program, quick + QStringList{"127.0.0.1-3"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(Lines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,", "127.0.0.2,yes,,,,,", "127.0.0.3,yes,,,,,", ""}));
    EXPECT_EQ(result.err.toStdString(), "");  // no terminal: no progress bar

    result = vantor::test::RunProgram(program, quick + QStringList{"127.0.0.300"});
    EXPECT_EQ(result.exitCode, vantor::app::kExitBadInput);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_EQ(result.err.toStdString(),
              "vantor-ipscan: bad range \"127.0.0.300\": \"127.0.0.300\" is not an IPv4 address "
              "(four numbers 0-255 separated by dots)\nTry 'vantor-ipscan --help' for more "
              "information.\n");

    // Standard output that refuses the results.
    result = vantor::test::RunProgram(program, quick + QStringList{"127.0.0.1"},
                                      QProcessEnvironment::systemEnvironment(), [] {
                                          const int full = ::open("/dev/full", O_WRONLY);
                                          ::dup2(full, STDOUT_FILENO);
                                      });
    EXPECT_EQ(result.exitCode, vantor::app::kExitFailure);
    EXPECT_EQ(result.err.toStdString(),
              "vantor-ipscan: cannot write the results to standard output: No space left on "
              "device\n");
}

// As a user without privileges, in a fresh namespace whose ping_group_range
// keeps the kernel's default "1 0": no ICMP socket of either kind opens.
TEST_F(CommandLineTest, ProgramRefusedIcmpExitsWithThreeAndTellsHowToAllowIt) {
    const QString program = vantor::test::ProgramPath();
    const CliResult result = vantor::test::RunProgram(
        program, {"--settings", "/dev/null", "127.0.0.1"}, QProcessEnvironment::systemEnvironment(),
        [] {
            if (::unshare(CLONE_NEWNET) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(99);
            }
        });
    EXPECT_EQ(result.exitCode, vantor::app::kExitIcmpRefused) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    const QString err = QString::fromUtf8(result.err);
    EXPECT_TRUE(err.startsWith("vantor-ipscan: Unable to get ping handle\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""));
    EXPECT_TRUE(err.contains("setcap cap_net_raw+ep " + QFileInfo(program).canonicalFilePath()))
        << err.toStdString();
}

// Standard error on a terminal of 60 columns: the bar is drawn in lines that
// fit, and taken away before the summary; standard output stays plain.
TEST_F(CommandLineTest, ProgramDrawsTheProgressBarOnlyOnATerminal) {
    const QString program = vantor::test::ProgramPath();
    for (const bool quiet : {false, true}) {
        int master = -1;
        int slave = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 60;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        QStringList arguments{"--settings", defaultSettings, "127.0.0.1-254"};
        if (quiet) {
            arguments << "--quiet";
        }
        QProcess process;
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        ::close(slave);
        QByteArray terminal;
        const auto drain = [&] {
            char chunk[4096];
            ssize_t got = 0;
            while ((got = ::read(master, chunk, sizeof chunk)) > 0) {
                terminal.append(chunk, got);
            }
        };
        QElapsedTimer clock;
        clock.start();
        while (!process.waitForFinished(50) && clock.elapsed() < 60000) {
            drain();
        }
        drain();
        ::close(master);
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        EXPECT_EQ(Lines(out).size(), 7 + 254 + 1);
        EXPECT_FALSE(out.contains('\x1b'));
        if (quiet) {
            EXPECT_TRUE(terminal.isEmpty()) << terminal.toStdString();
            continue;
        }
        const QList<QByteArray> frames = terminal.split('\r');
        ASSERT_GE(frames.size(), 3) << terminal.toStdString();
        EXPECT_TRUE(frames[1].startsWith("\x1b[K[------") &&
                    frames[1].contains("   0%  Scanning I"))
            << terminal.toStdString();
        for (const QByteArray& frame : frames) {
            EXPECT_LE(QString::fromUtf8(frame).size(), 3 + 59) << frame.toStdString();
        }
        // The line is erased before the summary (the terminal turns its "\n" into "\r\n").
        EXPECT_TRUE(
            terminal.endsWith("\r\x1b[K254 addresses scanned, 254 listed, 254 replied.\r\n"))
            << terminal.toStdString();
    }
}

// No display and no arguments: the window cannot open, so the loopback block
// is pinged on the command line, with the settings file beside the program.
TEST_F(CommandLineTest, ProgramWithoutDisplayScansLoopbackInstead) {
    const QString copy = Path("vantor-ipscan");
    ASSERT_TRUE(QFile::copy(vantor::test::ProgramPath(), copy));
    QTcpServer server;  // every probe completes in the kernel's queue
    server.setListenBacklogSize(1024);
    ASSERT_TRUE(server.listen(QHostAddress::AnyIPv4));
    const QString port = QString::number(server.serverPort());
    WriteOptionsFile(Path("options.ini"), {{"Scan Port", "1"}, {"Port", port}});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    const CliResult result = vantor::test::RunProgram(copy, {}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.startsWith("No graphical display found")) << result.err.toStdString();
    const QStringList lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 7 + 254 + 1);
    EXPECT_EQ(lines[3], "Scanned IP 127.0.0.1 - 127.0.0.254");
    // Addresses only, then the port scan the settings beside the program ask for.
    EXPECT_EQ(lines[7], "127.0.0.1" + QString(11 + 4 * 20, ' ') + port.leftJustified(20));
    EXPECT_TRUE(lines[260].startsWith("127.0.0.254 "));
}

TEST(ProgressLineTest, BarPercentAndStatusFitTheTerminal) {
    using vantor::app::ProgressLine;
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
}

}  // namespace
