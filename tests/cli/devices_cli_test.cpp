// The devices the user knows, on the command line: a labelled lab host that
// moves to another address, labels and notes as user text through export and
// import, an import with rows it cannot use, and two programs labelling at once.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "helpers/HeldWriteLock.h"
#include "support/FreshDataHome.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

namespace {

using vantor::test::CliResult;
using vantor::test::RunInProcess;

QJsonObject JsonOf(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
    return document.object();
}

class DevicesCliTest : public testing::Test {
protected:
    QString Db() const { return dir_.filePath(QStringLiteral("history.db")); }
    QString File(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    CliResult Run(const QStringList& arguments,
                  const vantor::test::InProcessStreams& streams = {}) const {
        return RunInProcess(QStringList{"--history-db", Db()} + arguments, streams);
    }
    // The devices by key ("AA-BB-.." or the address).
    QMap<QString, QJsonObject> Devices() const {
        const CliResult listed = Run({"--devices", "--format", "json"});
        EXPECT_EQ(listed.exitCode, vantor::cli::kExitSuccess) << listed.err.constData();
        QMap<QString, QJsonObject> devices;
        for (const QJsonValue& value :
             JsonOf(listed.out).value(QStringLiteral("devices")).toArray()) {
            const QJsonObject device = value.toObject();
            const QString mac = device.value(QStringLiteral("mac")).toString();
            devices.insert(mac.isEmpty() ? device.value(QStringLiteral("address")).toString() : mac,
                           device);
        }
        return devices;
    }
    void Write(const QString& path, const QByteArray& bytes) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    vantor::test::FreshDataHome home_;
    QTemporaryDir dir_;
};

// A printer labelled at 10.200.0.10 answers at 10.200.0.11 in the next scan:
// moved, with its label, and no longer among the unknown once marked known.
TEST_F(DevicesCliTest, LabelledLabHostThatMovesIsShownMovedWithItsLabel) {
    vantor::test::Lab lab;
    const auto& before = lab.AddHost();  // 10.200.0.10
    lab.SetHardwareAddress(before, "00:0c:29:00:00:aa");
    ASSERT_TRUE(vantor::test::AnswersEcho(before.address));
    const QStringList scan{
        "-q", "-t", "500", "--changes", "--format", "json", "10.200.0.10-10.200.0.12"};
    const CliResult first = Run(scan);
    ASSERT_EQ(first.exitCode, vantor::cli::kExitSuccess) << first.err.constData();
    ASSERT_EQ(Run({"--label", "10.200.0.10=Printer"}).exitCode, vantor::cli::kExitSuccess);
    ASSERT_TRUE(Devices().contains(QStringLiteral("00-0C-29-00-00-AA")));

    lab.Disconnect(before);
    const auto& after = lab.AddHost();  // 10.200.0.11
    lab.SetHardwareAddress(after, "00:0c:29:00:00:aa");
    ASSERT_TRUE(vantor::test::AnswersEcho(after.address));
    const CliResult second = Run(scan);
    ASSERT_EQ(second.exitCode, vantor::cli::kExitSuccess) << second.err.constData();
    const QJsonObject changes = JsonOf(second.out);
    EXPECT_EQ(changes.value(QStringLiteral("moved")).toArray(),
              (QJsonArray{QJsonObject{
                  {"mac", "00-0C-29-00-00-AA"}, {"from", "10.200.0.10"}, {"to", "10.200.0.11"}}}));
    for (const char* none : {"new", "gone", "back"}) {
        EXPECT_TRUE(changes.value(QLatin1String(none)).toArray().isEmpty()) << none;
    }
    const QJsonObject printer = Devices().value(QStringLiteral("00-0C-29-00-00-AA"));
    EXPECT_EQ(printer.value(QStringLiteral("label")).toString(), QStringLiteral("Printer"));
    EXPECT_EQ(printer.value(QStringLiteral("address")).toString(), QStringLiteral("10.200.0.11"));

    // The same comparison, now that the printer is known: nothing to tell.
    ASSERT_EQ(Run({"--known", "00:0C:29:00:00:AA"}).exitCode, vantor::cli::kExitSuccess);
    lab.Disconnect(after);
    const auto& third = lab.AddHost();  // 10.200.0.12
    lab.SetHardwareAddress(third, "00:0c:29:00:00:aa");
    ASSERT_TRUE(vantor::test::AnswersEcho(third.address));
    const CliResult unknownOnly = Run(scan + QStringList{"--unknown-only"});
    ASSERT_EQ(unknownOnly.exitCode, vantor::cli::kExitSuccess) << unknownOnly.err.constData();
    EXPECT_TRUE(JsonOf(unknownOnly.out).value(QStringLiteral("moved")).toArray().isEmpty())
        << unknownOnly.out.constData();
}

// Labels and notes are stored as given: an export read back by an import into
// another history gives the same texts; on a terminal they lose their
// control characters, in a file they keep them.
TEST_F(DevicesCliTest, UserTextSurvivesExportAndImportAndIsCleanedOnATerminal) {
    const QString awkward = QStringLiteral("=cmd|\"x\", two\nlines \x1b[2J end");
    const QString notes = QStringLiteral("room 4, \"north\"");
    Write(File("in.csv"),
          (QStringLiteral("mac,address,label,notes,known\r\n00-16-3E-00-00-01,,\"") +
           QString(awkward).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QStringLiteral("\",\"room 4, \"\"north\"\"\",yes\r\n"))
              .toUtf8());
    ASSERT_EQ(Run({"--import-devices", File("in.csv")}).exitCode, vantor::cli::kExitSuccess);
    ASSERT_EQ(Run({"--export-devices", File("out.csv")}).exitCode, vantor::cli::kExitSuccess);

    const QString other = File("other.db");
    ASSERT_EQ(RunInProcess({"--history-db", other, "--import-devices", File("out.csv")}).exitCode,
              vantor::cli::kExitSuccess);
    const CliResult json = RunInProcess({"--history-db", other, "--devices", "--format", "json"});
    const QJsonObject device =
        JsonOf(json.out).value(QStringLiteral("devices")).toArray().at(0).toObject();
    EXPECT_EQ(device.value(QStringLiteral("label")).toString(), awkward);
    EXPECT_EQ(device.value(QStringLiteral("notes")).toString(), notes);
    EXPECT_TRUE(device.value(QStringLiteral("known")).toBool());

    const struct {
        bool terminal;
        bool escapeKept;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        const CliResult text = Run({"--devices"}, {{}, c.terminal, false});
        EXPECT_EQ(text.out.contains("\x1b"), c.escapeKept) << c.terminal;
        EXPECT_TRUE(text.out.contains("=cmd|\"x\", two")) << text.out.constData();
    }
}

// Rows it cannot use are told by line and left out; the others are merged
// into what the history knows, leaving fields the file leaves empty alone.
TEST_F(DevicesCliTest, ImportMergesUsableRowsAndTellsTheOthers) {
    ASSERT_EQ(Run({"--label", "00-16-3E-00-00-02=old label"}).exitCode, vantor::cli::kExitSuccess);
    Write(File("in.csv"),
          "mac,address,label,notes,known\n"
          "00-16-3E-00-00-01,,one,,yes\n"
          "zz-zz,,bad mac,,\n"
          ",10.0.0.300,bad address,,\n"
          ",,nothing names it,,\n"
          "00-16-3E-00-00-02,,,new notes,\n"
          "01-00-5E-00-00-01,,group address,,\n"
          "00-00-00-00-00-00,,zeros,,\n"
          ",10.0.0.4,\"two\nlines\",,maybe\n"
          ",10.0.0.5,five,,no,extra\n"
          ",10.0.0.6,six,,\n");
    const CliResult import = Run({"--import-devices", File("in.csv")});
    EXPECT_EQ(import.exitCode, vantor::cli::kExitBadInput);
    const QString err = QString::fromUtf8(import.err);
    for (const char* told :
         {"line 3:", "line 4:", "line 5:", "line 7:", "line 8:", "line 9:", "line 11:"}) {
        EXPECT_TRUE(err.contains(QLatin1String(told))) << told << "\n" << qPrintable(err);
    }
    EXPECT_EQ(err.count(QStringLiteral("row left out")), 7) << qPrintable(err);

    const auto devices = Devices();
    EXPECT_EQ(devices.keys(),
              (QList<QString>{"00-16-3E-00-00-01", "00-16-3E-00-00-02", "10.0.0.6"}));
    EXPECT_TRUE(devices.value("00-16-3E-00-00-01").value("known").toBool());
    EXPECT_EQ(devices.value("00-16-3E-00-00-02").value("label").toString(), "old label");
    EXPECT_EQ(devices.value("00-16-3E-00-00-02").value("notes").toString(), "new notes");
    EXPECT_EQ(devices.value("10.0.0.6").value("label").toString(), "six");
}

// Two programs label devices while a third holds the database: both wait,
// and every label of both is kept.
TEST_F(DevicesCliTest, TwoProgramsLabellingAtOnceKeepEveryLabel) {
    ASSERT_EQ(Run({"--label", "10.0.0.1=first"}).exitCode, vantor::cli::kExitSuccess);
    constexpr int kLabels = 20;
    const QString program = vantor::test::ProgramPath();
    std::vector<std::unique_ptr<QProcess>> runs;
    {
        vantor::test::HeldWriteLock writer(Db());
        for (int run = 0; run < 2; ++run) {
            QStringList arguments{"--history-db", Db()};
            for (int i = 0; i < kLabels; ++i) {
                arguments << "--label"
                          << QStringLiteral("00-16-3E-00-%1-%2=run %1 device %2")
                                 .arg(run, 2, 10, QLatin1Char('0'))
                                 .arg(i, 2, 10, QLatin1Char('0'));
            }
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(program, arguments);
            ASSERT_TRUE(runs.back()->waitForStarted(10000)) << program.toStdString();
        }
        // Held until both have had time to reach the lock; neither may end meanwhile.
        for (auto& run : runs) {
            EXPECT_FALSE(run->waitForFinished(1000)) << run->readAllStandardError().constData();
        }
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitCode(), vantor::cli::kExitSuccess)
            << run->readAllStandardError().constData();
    }
    const auto devices = Devices();
    EXPECT_EQ(devices.size(), 1 + 2 * kLabels);
    EXPECT_EQ(devices.value("00-16-3E-00-01-19").value("label").toString(), "run 01 device 19");
    EXPECT_EQ(devices.value("00-16-3E-00-00-00").value("label").toString(), "run 00 device 00");
}

// Another user's file of the first layout, which this user cannot bring up
// to date: its scans are still listed and compared with, it has no devices
// yet, and a label is refused as not saved.
TEST_F(DevicesCliTest, AnotherUsersFileOfTheFirstLayoutIsStillRead) {
    const QString folder = File("closed");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString db = folder + QStringLiteral("/history.db");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("VANTOR_SOURCE_DIR") +
                                QStringLiteral("/tests/history/data/history-v1.sqlite"),
                            db));
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
    };
    const auto run = [&](const QStringList& arguments) {
        return vantor::test::RunProgram(vantor::test::ProgramPath(),
                                        QStringList{"--history-db", db} + arguments,
                                        QProcessEnvironment::systemEnvironment(), asNobody);
    };
    const CliResult listed = run({"--history", "--format", "json"});
    EXPECT_EQ(listed.exitCode, vantor::cli::kExitSuccess) << listed.err.constData();
    EXPECT_EQ(JsonOf(listed.out).value(QStringLiteral("scans")).toArray().size(), 2);

    const CliResult changes = run(
        {"--no-info", "-t", "1000", "-q", "--changes", "--format", "json", "127.0.0.1-127.0.0.3"});
    EXPECT_EQ(changes.exitCode, vantor::cli::kExitNotSaved) << changes.err.constData();
    EXPECT_FALSE(JsonOf(changes.out).value(QStringLiteral("since")).toString().isEmpty());

    const CliResult devices = run({"--devices", "--format", "json"});
    EXPECT_EQ(devices.exitCode, vantor::cli::kExitSuccess) << devices.err.constData();
    EXPECT_TRUE(JsonOf(devices.out).value(QStringLiteral("devices")).toArray().isEmpty());
    EXPECT_EQ(run({"--label", "127.0.0.1=mine"}).exitCode, vantor::cli::kExitNotSaved);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"history.db"});
}

// A scan's CSV and JSON carry the user's label and known mark: the label
// quoted in CSV, escaped in JSON, without its control characters on a
// terminal; the text form stays the window's export, without labels. Also
// with --no-save, since the labels are the history's whether or not the scan
// is kept.
TEST_F(DevicesCliTest, ScanOutputsCarryTheLabelAndKnownMark) {
    const QString label = QStringLiteral("=Desk, \"Ann\"\x1b[2J");
    ASSERT_EQ(Run({"--label", "127.0.0.2=" + label, "--known", "127.0.0.3"}).exitCode,
              vantor::cli::kExitSuccess);
    const QStringList scan{"--no-info", "-t", "1000", "-q", "--no-save", "127.0.0.1-127.0.0.3"};

    const CliResult csv = Run(scan + QStringList{"--format", "csv"});
    ASSERT_EQ(csv.exitCode, vantor::cli::kExitSuccess) << csv.err.constData();
    const QStringList lines = QString::fromUtf8(csv.out).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4) << csv.out.constData();
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("IP Address,Reply,WorkGroup Name,Host Name,Label,")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("127.0.0.1,yes,,,,"))) << qPrintable(lines[1]);
    EXPECT_TRUE(
        lines[2].startsWith(QStringLiteral("127.0.0.2,yes,,,\"'=Desk, \"\"Ann\"\"\x1b[2J\",")))
        << qPrintable(lines[2]);

    const CliResult onTerminal = Run(scan + QStringList{"--format", "csv"}, {{}, true, false});
    EXPECT_TRUE(onTerminal.out.contains("=Desk, \"\"Ann\"\"")) << onTerminal.out.constData();
    EXPECT_FALSE(onTerminal.out.contains('\x1b'));

    const CliResult json = Run(scan + QStringList{"--format", "json"});
    ASSERT_EQ(json.exitCode, vantor::cli::kExitSuccess) << json.err.constData();
    EXPECT_FALSE(json.out.contains('\x1b'));  // escaped
    const QJsonArray hosts = JsonOf(json.out).value(QStringLiteral("hosts")).toArray();
    ASSERT_EQ(hosts.size(), 3);
    const struct {
        QJsonValue label;
        bool known;
    } expected[] = {{QJsonValue::Null, false}, {label, false}, {QJsonValue::Null, true}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject host = hosts[i].toObject();
        EXPECT_EQ(host.value(QStringLiteral("label")), expected[i].label) << i;
        EXPECT_EQ(host.value(QStringLiteral("known")).toBool(), expected[i].known) << i;
    }

    const CliResult text = Run(scan + QStringList{"--format", "text"});
    ASSERT_EQ(text.exitCode, vantor::cli::kExitSuccess) << text.err.constData();
    EXPECT_FALSE(text.out.contains("Desk")) << text.out.constData();
}

TEST_F(DevicesCliTest, DeviceOptionsRefuseWhatMakesNoSense) {
    for (const QStringList& arguments :
         {QStringList{"--devices", "127.0.0.1"}, QStringList{"--devices", "--format", "list"},
          QStringList{"--label", "10.0.0.1"}, QStringList{"--label", "printer=x"},
          QStringList{"--known", "01-00-5E-00-00-01"}, QStringList{"--devices", "--changes"},
          QStringList{"127.0.0.1", "--unknown-only"}, QStringList{"--devices", "--history"}}) {
        const CliResult result = Run(arguments);
        EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput) << qPrintable(arguments.join(' '));
        EXPECT_FALSE(result.err.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(Db()));
}

}  // namespace
