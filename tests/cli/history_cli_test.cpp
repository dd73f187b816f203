// The scan history on the command line: every scan saved unless --no-save,
// --changes against the last finished scan of the same targets, --history in
// its three forms, and a history that cannot be used leaving the scan, its
// results and its exit status as they would be without it.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "helpers/HeldWriteLock.h"
#include "support/FreshDataHome.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

using vantor::test::Addresses;
using vantor::test::CliResult;
using vantor::test::CsvRecords;
using vantor::test::RunInProcess;

namespace {

QJsonObject JsonOf(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
    return document.object();
}

class HistoryCliTest : public testing::Test {
protected:
    QString Db() const { return dir_.filePath(QStringLiteral("history.db")); }
    // Addresses only, short time-outs, this test's own database.
    CliResult Scan(const QStringList& more) const {
        return RunInProcess(QStringList{"--no-info", "-t", "1000", "-q", "--history-db", Db()} +
                            more);
    }
    CliResult History(const QString& format) const {
        return RunInProcess({"--history", "--format", format, "--history-db", Db()});
    }

    vantor::test::FreshDataHome home_;
    QTemporaryDir dir_;
};

// A host stopped between two scans is gone, a host started is new.
TEST_F(HistoryCliTest, ChangesShowTheLabHostThatStoppedAndTheOneThatStarted) {
    vantor::test::Lab lab;
    const auto& leaving = lab.AddHost();  // 10.200.0.10
    const auto& staying = lab.AddHost();  // 10.200.0.11
    ASSERT_TRUE(vantor::test::AnswersEcho(leaving.address) &&
                vantor::test::AnswersEcho(staying.address));
    const QStringList range{"10.200.0.10-10.200.0.12"};

    const CliResult first = Scan(range + QStringList{"--changes", "--format", "json"});
    ASSERT_EQ(first.exitCode, vantor::cli::kExitSuccess) << first.err.constData();
    EXPECT_TRUE(first.err.contains("Nothing to compare with")) << first.err.constData();
    const QJsonObject firstChanges = JsonOf(first.out);
    EXPECT_TRUE(firstChanges.value(QStringLiteral("since")).isNull());
    EXPECT_EQ(Addresses(firstChanges.value(QStringLiteral("new"))),
              QStringList({QString::fromStdString(leaving.address),
                           QString::fromStdString(staying.address)}));

    // Off the lab: it answers neither echo nor ARP (a host that only drops echo
    // requests is still found by its ARP answer).
    lab.Disconnect(leaving);
    const auto& started = lab.AddHost();  // 10.200.0.12
    ASSERT_TRUE(vantor::test::AnswersEcho(started.address));
    const CliResult second = Scan(range + QStringList{"--changes", "--format", "json"});
    ASSERT_EQ(second.exitCode, vantor::cli::kExitSuccess) << second.err.constData();
    EXPECT_TRUE(second.err.isEmpty()) << second.err.constData();
    const QJsonObject changes = JsonOf(second.out);
    EXPECT_FALSE(changes.value(QStringLiteral("since")).toString().isEmpty());
    EXPECT_EQ(Addresses(changes.value(QStringLiteral("new"))),
              QStringList{QString::fromStdString(started.address)});
    EXPECT_EQ(Addresses(changes.value(QStringLiteral("gone"))),
              QStringList{QString::fromStdString(leaving.address)});
    EXPECT_TRUE(changes.value(QStringLiteral("changed")).toArray().isEmpty());

    // The same in text: one line each.
    const CliResult text = Scan(range + QStringList{"--changes", "--no-save"});
    const QString lines = QString::fromUtf8(text.out);
    EXPECT_TRUE(lines.contains(QStringLiteral("0 new, 0 gone, 0 changed"))) << qPrintable(lines);

    const QJsonArray scans =
        JsonOf(History(QStringLiteral("json")).out).value(QStringLiteral("scans")).toArray();
    ASSERT_EQ(scans.size(), 2);  // --no-save left the third out
    EXPECT_EQ(scans[0].toObject().value(QStringLiteral("new")).toInt(), 1);
    EXPECT_EQ(scans[0].toObject().value(QStringLiteral("gone")).toInt(), 1);
    EXPECT_EQ(scans[0].toObject().value(QStringLiteral("alive")).toInt(), 2);
    EXPECT_TRUE(scans[1].toObject().value(QStringLiteral("new")).isNull());
}

TEST_F(HistoryCliTest, SavesInTheUsersDataFolderUnlessNoSave) {
    const QString path = home_.Path() + QStringLiteral("/vantor-ipscan/history.db");
    const CliResult unsaved =
        RunInProcess({"--no-info", "-t", "300", "127.0.0.1-3", "--format", "csv", "--no-save"});
    EXPECT_EQ(unsaved.exitCode, vantor::cli::kExitSuccess);
    EXPECT_FALSE(QFile::exists(path));
    const CliResult saved =
        RunInProcess({"--no-info", "-t", "300", "127.0.0.1-3", "--format", "csv"});
    EXPECT_EQ(saved.exitCode, vantor::cli::kExitSuccess);
    EXPECT_EQ(saved.out, unsaved.out);
    ASSERT_TRUE(QFile::exists(path));

    const CliResult csv = RunInProcess({"--history", "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0);
    const QStringList lines = QString::fromUtf8(csv.out).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << csv.out.constData();  // header, one scan, end
    EXPECT_EQ(lines[0],
              QStringLiteral("ID,Started,Ended,Stopped,Targets,Source,Hosts,Alive,New,Gone,Site"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",no,127.0.0.1-127.0.0.3,command line,3,3,,,") +
                                  QSysInfo::machineHostName()))
        << qPrintable(lines[1]);
    const CliResult text = RunInProcess({"--history"});
    EXPECT_TRUE(text.out.contains("127.0.0.1-127.0.0.3")) << text.out.constData();
}

// Several targets are one field, however many commas their text holds.
TEST_F(HistoryCliTest, ScanOfSeveralTargetsIsOneCsvField) {
    ASSERT_EQ(Scan({"127.0.0.1", "127.0.0.3-4", "--format", "csv"}).exitCode,
              vantor::cli::kExitSuccess);
    const QList<QStringList> records = CsvRecords(History(QStringLiteral("csv")).out);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].size(), records[0].size());
    ASSERT_EQ(records[0].value(4), QStringLiteral("Targets"));
    EXPECT_EQ(records[1].value(4), QStringLiteral("127.0.0.1, 127.0.0.3-127.0.0.4"));
    EXPECT_EQ(records[1].value(5), QStringLiteral("command line"));
}

// The command line keeps 200 scans of a set unless --settings names a count.
TEST_F(HistoryCliTest, SettingsFileSetsTheScansKept) {
    const QString settings = dir_.filePath(QStringLiteral("options.ini"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Options]\r\nHistory Scans=2\r\n");
    file.close();
    const auto savedScans = [this] {
        return JsonOf(History(QStringLiteral("json")).out)
            .value(QStringLiteral("scans"))
            .toArray()
            .size();
    };
    const QStringList target{"127.0.0.1", "--format", "csv"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Scan(target + QStringList{"--settings", settings}).exitCode,
                  vantor::cli::kExitSuccess);
    }
    EXPECT_EQ(savedScans(), 2);
    ASSERT_EQ(Scan(target).exitCode, vantor::cli::kExitSuccess);
    EXPECT_EQ(savedScans(), 3);

    // A count out of range keeps the default, and says so.
    for (const char* count : {"0", "-1"}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Options]\r\nHistory Scans=") + count + "\r\n");
        file.close();
        const CliResult run = Scan(target + QStringList{"--settings", settings});
        EXPECT_EQ(run.exitCode, vantor::cli::kExitSuccess);
        EXPECT_TRUE(run.err.contains(QByteArray("History Scans=") + count)) << run.err.constData();
    }
    EXPECT_EQ(savedScans(), 5);
}

// The same scan with a history that cannot be used: the same results, one
// message, and exit status 5 when the scan is not in the history. (A lock
// held too long is the same fault after a minute's wait; the waiting is
// tested below.)
TEST_F(HistoryCliTest, UnusableHistoryLeavesTheResultsAndExitsWithFive) {
    const QStringList range{"127.0.0.1-4", "--format", "csv"};
    const CliResult clean = Scan(range + QStringList{"--no-save"});
    ASSERT_EQ(clean.exitCode, vantor::cli::kExitSuccess);
    ASSERT_TRUE(clean.err.isEmpty()) << clean.err.constData();

    // A folder that cannot be made (its parent is a file).
    const CliResult nowhere = RunInProcess(
        QStringList{"--no-info", "-t", "300", "-q", "--history-db", "/dev/null/history.db"} +
        range);
    EXPECT_EQ(nowhere.exitCode, vantor::cli::kExitNotSaved);
    EXPECT_EQ(nowhere.out, clean.out);
    EXPECT_EQ(nowhere.err.count('\n'), 1) << nowhere.err.constData();
    EXPECT_TRUE(nowhere.err.contains("Results written, but the scan is not in the history."))
        << nowhere.err.constData();
    // Nothing to save: nothing lost.
    EXPECT_EQ(RunInProcess(QStringList{"--no-info", "-t", "300", "-q", "--no-save", "--history-db",
                                       "/dev/null/history.db"} +
                           range)
                  .exitCode,
              clean.exitCode);

    // Random bytes: moved aside, the scan saved in a new file, one message.
    QFile junk(Db());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(8192, '\x5a'));
    junk.close();
    const CliResult damaged = Scan(range);
    EXPECT_EQ(damaged.exitCode, clean.exitCode);
    EXPECT_EQ(damaged.out, clean.out);
    EXPECT_EQ(damaged.err.count('\n'), 1) << damaged.err.constData();
    EXPECT_TRUE(damaged.err.contains("moved")) << damaged.err.constData();
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("history.db.corrupt-*")}).size(), 1);
    EXPECT_EQ(
        JsonOf(History(QStringLiteral("json")).out).value(QStringLiteral("scans")).toArray().size(),
        1);
}

// Six runs of the program save into one database at once while another
// program's write holds it: each says that it waits, and once the write ends
// every scan is kept, each run waiting for the others' saves in turn.
TEST_F(HistoryCliTest, ParallelRunsWaitForTheLockAndKeepEveryScan) {
    ASSERT_EQ(Scan({"127.0.0.1"}).exitCode, vantor::cli::kExitSuccess);
    const QString program = vantor::test::ProgramPath();
    constexpr int kRuns = 6;
    std::vector<std::unique_ptr<QProcess>> runs;
    {
        vantor::test::HeldWriteLock writer(Db());
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(program, {"--no-info", "-t", "1000", "-q", "--format", "csv",
                                         "--history-db", Db(), "127.0.0.0/22"});
            ASSERT_TRUE(runs.back()->waitForStarted(10000)) << program.toStdString();
        }
        QByteArray errors[kRuns];
        const auto allWaiting = [&] {
            for (int i = 0; i < kRuns; ++i) {
                runs[i]->waitForReadyRead(100);
                errors[i] += runs[i]->readAllStandardError();
                if (!errors[i].contains("Waiting for another program")) {
                    return false;
                }
            }
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        bool waiting = false;
        while (!(waiting = allWaiting()) && clock.elapsed() < 50000) {
        }
        EXPECT_TRUE(waiting) << errors[0].constData();
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitCode(), vantor::cli::kExitSuccess)
            << run->readAllStandardError().constData();
    }
    EXPECT_EQ(
        JsonOf(History(QStringLiteral("json")).out).value(QStringLiteral("scans")).toArray().size(),
        1 + kRuns);
}

// The results come out while another program's write holds the history:
// the labels they carry are read without waiting for it, and only the save
// after them waits.
TEST_F(HistoryCliTest, ResultsAreWrittenWhileTheSaveWaitsForTheLock) {
    ASSERT_EQ(Scan({"127.0.0.1"}).exitCode, vantor::cli::kExitSuccess);
    ASSERT_EQ(RunInProcess({"--label", "127.0.0.1=loopback", "--history-db", Db()}).exitCode,
              vantor::cli::kExitSuccess);
    QProcess run;
    QByteArray out;
    {
        vantor::test::HeldWriteLock writer(Db());
        run.start(vantor::test::ProgramPath(), {"--no-info", "-t", "1000", "-q", "--format", "csv",
                                                "--history-db", Db(), "127.0.0.1"});
        ASSERT_TRUE(run.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (!out.contains("loopback") && run.state() == QProcess::Running &&
               clock.elapsed() < 30000) {
            run.waitForReadyRead(100);
            out += run.readAllStandardOutput();
        }
        EXPECT_TRUE(out.contains("127.0.0.1") && out.contains("loopback")) << out.constData();
        EXPECT_EQ(run.state(), QProcess::Running) << "the save did not wait for the lock";
    }
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitCode(), vantor::cli::kExitSuccess) << run.readAllStandardError().constData();
    EXPECT_EQ(
        JsonOf(History(QStringLiteral("json")).out).value(QStringLiteral("scans")).toArray().size(),
        2);
}

// Root's history, readable by all, as an unprivileged user sees it in a
// folder that user cannot write and in a shared sticky folder: the scans are
// listed and compared with, the scan is said once not to be saved (exit 5),
// and no journal file of that user is left beside root's file.
TEST_F(HistoryCliTest, AnotherUsersHistoryIsReadButNotWritten) {
    const QString program = vantor::test::ProgramPath();
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(99);
        }
    };
    const struct {
        const char* folder;
        mode_t mode;
    } cases[] = {{"closed", 0755}, {"shared", 01777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = dir_.filePath(QLatin1String(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        const QString db = folder + QStringLiteral("/history.db");
        const QStringList scan{"--no-info", "-t", "1000", "-q", "--history-db", db, "127.0.0.1-4"};
        ASSERT_EQ(RunInProcess(scan).exitCode, vantor::cli::kExitSuccess);
        ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);

        const CliResult listed =
            vantor::test::RunProgram(program, {"--history", "--format", "json", "--history-db", db},
                                     QProcessEnvironment::systemEnvironment(), asNobody);
        EXPECT_EQ(listed.exitCode, vantor::cli::kExitSuccess) << listed.err.constData();
        EXPECT_EQ(JsonOf(listed.out).value(QStringLiteral("scans")).toArray().size(), 1);
        EXPECT_TRUE(listed.err.isEmpty()) << listed.err.constData();

        const CliResult changes =
            vantor::test::RunProgram(program, scan + QStringList{"--changes", "--format", "json"},
                                     QProcessEnvironment::systemEnvironment(), asNobody);
        EXPECT_EQ(changes.exitCode, vantor::cli::kExitNotSaved) << changes.err.constData();
        const QJsonObject changed = JsonOf(changes.out);
        EXPECT_FALSE(changed.value(QStringLiteral("since")).toString().isEmpty());
        EXPECT_TRUE(changed.value(QStringLiteral("new")).toArray().isEmpty());
        EXPECT_EQ(changes.err.count('\n'), 1) << changes.err.constData();
        EXPECT_TRUE(changes.err.contains("The scan could not be saved")) << changes.err.constData();
        EXPECT_TRUE(changes.err.contains("the scan is not in the history"))
            << changes.err.constData();

        const QStringList files = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(files, QStringList{"history.db"}) << qPrintable(files.join(QLatin1Char(' ')));
    }
}

// Two sites scanning the same targets into one history: each compares with
// its own scans alone, and --history lists one site or all.
TEST_F(HistoryCliTest, SitesCompareWithTheirOwnScansAndListBySite) {
    const QStringList target{"127.0.0.1", "--changes", "--format", "json"};
    const auto scanAt = [&](const char* site) {
        return Scan(target + QStringList{"--site", QString::fromLatin1(site)});
    };
    ASSERT_EQ(scanAt("north").exitCode, vantor::cli::kExitSuccess);
    const CliResult south = scanAt("south");
    ASSERT_EQ(south.exitCode, vantor::cli::kExitSuccess) << south.err.constData();
    EXPECT_TRUE(south.err.contains("Nothing to compare with")) << south.err.constData();
    const CliResult north = scanAt("north");
    EXPECT_FALSE(north.err.contains("Nothing to compare with")) << north.err.constData();
    EXPECT_FALSE(JsonOf(north.out).value(QStringLiteral("since")).isNull());

    const auto sitesListed = [&](const QStringList& more) {
        const CliResult listed =
            RunInProcess(QStringList{"--history", "--format", "json", "--history-db", Db()} + more);
        EXPECT_EQ(listed.exitCode, vantor::cli::kExitSuccess) << listed.err.constData();
        QStringList sites;
        for (const QJsonValue& scan : JsonOf(listed.out).value(QStringLiteral("scans")).toArray()) {
            sites << scan.toObject().value(QStringLiteral("site")).toString();
        }
        return sites;
    };
    EXPECT_EQ(sitesListed({}), QStringList({"north", "south", "north"}));
    EXPECT_EQ(sitesListed({"--site", "south"}), QStringList{"south"});
    EXPECT_EQ(sitesListed({"--site", "west"}), QStringList{});
    const CliResult text = RunInProcess({"--history", "--history-db", Db(), "--site", "north"});
    EXPECT_TRUE(text.out.startsWith("    ID")) << text.out.constData();
    EXPECT_TRUE(text.out.contains("Site ")) << text.out.constData();
    EXPECT_EQ(text.out.count("north "), 2) << text.out.constData();

    // A history on this computer has nothing waiting to be sent.
    const CliResult sync = RunInProcess({"--sync", "--history-db", Db()});
    EXPECT_EQ(sync.exitCode, vantor::cli::kExitSuccess) << sync.err.constData();
    EXPECT_TRUE(sync.err.contains("on this computer")) << sync.err.constData();
}

TEST_F(HistoryCliTest, HistoryOptionsRefuseWhatMakesNoSense) {
    for (const QStringList& arguments :
         {QStringList{"--history", "127.0.0.1"}, QStringList{"--history", "--format", "list"},
          QStringList{"--history", "--no-save"}, QStringList{"127.0.0.1", "--site", " "},
          QStringList{"--sync", "--history"}, QStringList{"--sync", "127.0.0.1"},
          QStringList{"--sync", "--devices"},
          QStringList{"127.0.0.1", "--changes", "--format", "list"},
          QStringList{"127.0.0.1", "--history-db", ""}}) {
        const CliResult result = RunInProcess(arguments);
        EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput) << qPrintable(arguments.join(' '));
        EXPECT_FALSE(result.err.isEmpty());
    }
}

}  // namespace
