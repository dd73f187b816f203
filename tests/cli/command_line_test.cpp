// The scan without a window in this process: its bad-input messages, its
// output forms, list, targets and settings files, the progress bar, on
// loopback and on lab hosts. Targets and options are read in
// arguments_test.cpp; the real program is driven in program_test.cpp.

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
#include "cli/ScanInput.h"
#include "cli/Targets.h"
#include "cli/TerminalDisplay.h"
#include "helpers/CliRun.h"
#include "icmp/IcmpProvider.h"
#include "icmp/SocketIcmp.h"
#include "platform/Adapters.h"
#include "settings/Global.h"
#include "support/Lab.h"
#include "support/VethPair.h"

using vantor::cli::OutputFormat;
using vantor::cli::ParseCommandLine;
using vantor::cli::ParsedCommandLine;
using vantor::settings::OptionsSetting;
using vantor::test::CliResult;
using vantor::test::Dotted;
using vantor::test::kLabHosts;
using vantor::test::kNoNameServer;
using vantor::test::ReadWholeFile;
using vantor::test::RunInProcess;
using vantor::test::WriteOptionsFile;

namespace {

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
        {{"--in-flight", "0", "127.0.0.1"}, "--in-flight takes a number from 1 to 1024, not \"0\""},
        {{"--in-flight", "1025", "127.0.0.1"}, "--in-flight takes a number from 1 to 1024"},
        {{"-t", "abc", "127.0.0.1"}, "--timeout takes a number from 1 to 60000, not \"abc\""},
        {{"--port-timeout", "-5", "127.0.0.1"}, "--port-timeout takes a number from 1 to 60000"},
        {{"--format", "xml", "127.0.0.1"},
         "--format takes text, csv, json, list or prometheus, not \"xml\""},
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
        // Only loopback is up in the test's namespace.
        {{"--interface", "lo"},
         "no interface \"lo\" is up with an IPv4 address (none is, "
         "loopback aside)"},
        {{"--local"}, "--local: no interface but loopback is up with an IPv4 address"},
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
    EXPECT_EQ(vantor::test::CrLfLines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,,,,echo,,", "127.0.0.2,yes,,,,,,,,echo,,",
                           "127.0.0.3,yes,,,,,,,,echo,,", "127.0.0.7,yes,,,,,,,,echo,,",
                           "127.0.0.9,yes,,,,,,,,echo,,", "127.0.0.20,yes,,,,,,,,echo,,", ""}));

    result = RunInProcess(Quick({"-f", "-", "127.0.0.4"}), streams);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QStringList lines = vantor::test::CrLfLines(result.out);
    EXPECT_EQ(lines[3], "Scanned IP 127.0.0.4 - 127.0.0.20");
    EXPECT_EQ(lines.size(), 7 + 3 + 1);
}

// The first column of CSV rows, the header left out.
QStringList CsvAddresses(const QByteArray& csv) {
    QStringList addresses;
    for (const QString& line : vantor::test::CrLfLines(csv).mid(1)) {
        if (!line.isEmpty()) {
            addresses << line.section(u',', 0, 0);
        }
    }
    return addresses;
}

// --interface and --local scan the hosts of the subnets of the interfaces
// that are up, here two the test makes; a subnet wider than a /16 gives the
// /16 around the machine's address, and the user is told.
TEST_F(CommandLineTest, InterfaceAndLocalScanTheSubnetsOfUpInterfaces) {
    using vantor::test::VethPair;
    const VethPair small(QStringLiteral("vtcli0"), QStringLiteral("vtcli1"));
    const VethPair tiny(QStringLiteral("vtcli2"), QStringLiteral("vtcli3"));
    const VethPair wide(QStringLiteral("vtcli4"), QStringLiteral("vtcli5"));
    ASSERT_TRUE(small.Created() && tiny.Created() && wide.Created());
    ASSERT_TRUE(small.Up(QStringLiteral("10.77.2.1/29"), QStringLiteral("vtcli1")));
    ASSERT_TRUE(tiny.Up(QStringLiteral("10.78.0.6/30"), QStringLiteral("vtcli3")));

    // Only this machine's own address answers; --dead lists every target.
    const CliResult one =
        RunInProcess(Quick({"--interface", "vtcli0", "--dead", "--format", "csv"}));
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_EQ(CsvAddresses(one.out), QStringList({"10.77.2.1", "10.77.2.2", "10.77.2.3",
                                                  "10.77.2.4", "10.77.2.5", "10.77.2.6"}));
    EXPECT_TRUE(vantor::test::CrLfLines(one.out).value(1).startsWith("10.77.2.1,yes,"));

    const CliResult all =
        RunInProcess(Quick({"--local", "127.0.0.1", "--dead", "--format", "csv"}));
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(CsvAddresses(all.out),
              QStringList({"10.77.2.1", "10.77.2.2", "10.77.2.3", "10.77.2.4", "10.77.2.5",
                           "10.77.2.6", "10.78.0.5", "10.78.0.6", "127.0.0.1"}));
    EXPECT_TRUE(all.err.isEmpty()) << all.err.toStdString();

    // A /15: its targets are collected, not scanned.
    ASSERT_TRUE(wide.Up(QStringLiteral("172.21.30.40/15"), QStringLiteral("vtcli5")));
    const auto parsed = vantor::cli::ParseCommandLine({"vantor-ipscan", "--local"});
    ASSERT_EQ(parsed.action, vantor::cli::ParsedCommandLine::Action::Scan)
        << parsed.text.toStdString();
    QBuffer err;
    err.open(QIODevice::WriteOnly);
    vantor::cli::CommandLineIo io;
    io.err = &err;
    const auto targets = vantor::cli::CollectTargets(parsed.request, io);
    ASSERT_TRUE(targets.has_value()) << err.data().toStdString();
    const std::vector<vantor::cli::AddressInterval> expected = {
        {0x0A4D0201, 0x0A4D0206}, {0x0A4E0005, 0x0A4E0006}, {0xAC150001, 0xAC15FFFE}};
    EXPECT_EQ(targets->Intervals(), expected);
    EXPECT_EQ(err.data().toStdString(),
              "vantor-ipscan: vtcli4 172.20.0.0/15 is wider than a /16: scanning 172.21.0.0/16, "
              "around this machine's 172.21.30.40\n");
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
    EXPECT_EQ(vantor::test::CrLfLines(csv.out).mid(1),
              (QStringList{silent + ",no,,,,,,,,none,,", "127.0.0.3,yes,,,,,,,,echo,,",
                           "127.0.0.9,yes,,,,,,,,echo,,", ""}));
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
    EXPECT_EQ(vantor::test::CrLfLines(result.out).mid(1),
              (QStringList{"127.0.0.3,yes,,,,,,,,echo,,", ""}));

    result = RunInProcess({"--settings", "/dev/zero", "--format", "csv", "--no-info", "127.0.0.1"});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(
        result.err.contains("vantor-ipscan: The settings file \"/dev/zero\" holds more "
                            "than 1 MiB"))
        << result.err.toStdString();
    EXPECT_EQ(vantor::test::CrLfLines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,,,,echo,,", ""}));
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
    EXPECT_EQ(vantor::test::CrLfLines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,,,,echo,,", ""}));
    EXPECT_EQ(OptionsSetting.ScanThread, 40);
    EXPECT_EQ(OptionsSetting.IPTimeout, vantor::cli::kCommandLineTimeoutMs);
    EXPECT_EQ(OptionsSetting.SweepInFlight, 64);
    EXPECT_EQ(OptionsSetting.PortTimeout, 100);
    EXPECT_FALSE(OptionsSetting.ShowDeadHost);

    // A named file, and the command line over it.
    const QString named = WriteOptionsFile(Path("named.ini"), {{"Only Scan IP", "1"},
                                                               {"Show Dead Host", "1"},
                                                               {"Scan Port", "1"},
                                                               {"Port", port},
                                                               {"IP Timeout", "250"},
                                                               {"Sweep In Flight", "8"},
                                                               {"Scan Thread", "3"}});
    result = RunInProcess({"--settings", named, "--format", "csv", "127.0.0.1"});
    EXPECT_EQ(vantor::test::CrLfLines(result.out).mid(1),
              (QStringList{"127.0.0.1,yes,,,,,," + port + ",,echo,,", ""}));
    EXPECT_EQ(OptionsSetting.ScanThread, 3);
    EXPECT_EQ(OptionsSetting.IPTimeout, 250);
    EXPECT_EQ(OptionsSetting.SweepInFlight, 8);
    result = RunInProcess({"--settings", named, "--format", "csv", "--dead", "--no-ports",
                           "--threads", "2", "-t", "200", "--in-flight", "1", silent});
    EXPECT_EQ(vantor::test::CrLfLines(result.out).size(), 5)
        << result.out.toStdString();  // header, 3 dead, end
    EXPECT_EQ(OptionsSetting.ScanThread, 2);
    EXPECT_EQ(OptionsSetting.IPTimeout, 200);
    EXPECT_EQ(OptionsSetting.SweepInFlight, 1);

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
        // CSV and JSON cells lose the NetBIOS padding the window's cells keep.
        for (const int column : {1, 2, 7, 3, 4, 5, 6}) {  // the label beside the host name
            fields << window.GetCell(row, column).trimmed();
        }
        fields << vantor::cli::AnswerText(window.RowMark(row));
        for (const int column : {vantor::engine::kColumnKind, vantor::engine::kColumnModel}) {
            fields << window.GetCell(row, column);
        }
        expectedCsv << fields.join(',');
    }
    expectedCsv << "";
    EXPECT_EQ(vantor::test::CrLfLines(csv.out).join('\n').toStdString(),
              expectedCsv.join('\n').toStdString());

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
            EXPECT_EQ(value, missing ? QJsonValue(QJsonValue::Null) : QJsonValue(cell.trimmed()))
                << keys[column - 1] << " of row " << row;
        }
    }
    EXPECT_TRUE(json.out.contains("null")) << "the lab leaves some cell without a value";
    EXPECT_EQ(hosts[0].toObject()["ports"].toArray(), QJsonArray{});
    EXPECT_EQ(hosts[1].toObject()["ports"].toArray(), QJsonArray{port});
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
        vantor::test::CrLfLines(extended.out).mid(1),
        (QStringList{address + ",no,N/A,N/A,,N/A,00-0C-29-00-00-2A,,\"VMware, Inc.\",arp,Unknown,",
                     ""}));

    const CliResult json = RunInProcess({"--format", "json", "-t", "300", address});
    const QJsonObject host =
        QJsonDocument::fromJson(json.out).object()["hosts"].toArray().at(0).toObject();
    EXPECT_EQ(host["answer"].toString(), "arp");
    EXPECT_EQ(host["vendor"].toString(), "VMware, Inc.");
    EXPECT_FALSE(host["reply"].toBool());

    const CliResult netbiosOnly = RunInProcess(QStringList{"--netbios-only"} + common);
    EXPECT_EQ(vantor::test::CrLfLines(netbiosOnly.out).mid(1), QStringList{""});
    const CliResult dead =
        RunInProcess({"--netbios-only", "--dead", "--format", "json", "-t", "300", address});
    const QJsonObject silent =
        QJsonDocument::fromJson(dead.out).object()["hosts"].toArray().at(0).toObject();
    EXPECT_EQ(silent["answer"].toString(), "none");
    EXPECT_TRUE(silent["vendor"].isNull());
}

// The kind follows from what the scan learns of the host (here its vendor);
// --no-kinds leaves kind, model and evidence out for the run.
TEST_F(CommandLineTest, KindsAreWrittenUnlessNoKindsIsGiven) {
    vantor::test::Lab lab;
    const auto& nas = lab.AddHost();
    lab.SetHardwareAddress(nas, "00:11:32:00:00:2b");
    const QString address = QString::fromStdString(nas.address);
    const struct {
        QStringList options;
        const char* csvEnd;
        QJsonValue kind;
        QJsonArray evidence;
    } cases[] = {
        {{},
         ",Synology Incorporated,echo,NAS or storage,",
         "nas",
         QJsonArray{"NAS or storage: vendor Synology"}},
        {{"--no-kinds"}, ",Synology Incorporated,echo,,", QJsonValue::Null, QJsonArray{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const CliResult csv = RunInProcess(c.options + QStringList{"--format", "csv", address});
        ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
        EXPECT_TRUE(vantor::test::CrLfLines(csv.out).at(1).endsWith(c.csvEnd))
            << csv.out.toStdString();
        const QJsonObject host =
            QJsonDocument::fromJson(
                RunInProcess(c.options + QStringList{"--format", "json", address}).out)
                .object()["hosts"]
                .toArray()
                .at(0)
                .toObject();
        EXPECT_EQ(host["kind"], c.kind);
        EXPECT_TRUE(host["model"].isNull());
        EXPECT_EQ(host["services"].toArray(), QJsonArray{});
        EXPECT_EQ(host["evidence"].toArray(), c.evidence);
    }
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
    const QStringList row = vantor::test::CrLfLines(info.out).at(1).split(',');
    ASSERT_EQ(row.size(), 12);
    // All but the label (4), which no scan fills; loopback announces no kind.
    EXPECT_EQ(row[10], "Unknown");
    for (const int field : {2, 3, 5, 6}) {
        EXPECT_FALSE(row[field].isEmpty()) << "field " << field;
    }
    const CliResult bare = RunInProcess({"--format", "csv", "--no-info", "127.0.0.1"});
    EXPECT_EQ(vantor::test::CrLfLines(bare.out).at(1), "127.0.0.1,yes,,,,,,,,echo,,");
}

TEST_F(CommandLineTest, OutputFileTakesTheResultsAndAFailedWriteExitsWithFour) {
    const QString out = WriteFile("scan.txt", "old");  // replaced, not appended to
    CliResult result = RunInProcess(Quick({"-o", out, "127.0.0.1-2"}));
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    const QStringList lines = vantor::test::CrLfLines(ReadWholeFile(out));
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

}  // namespace
