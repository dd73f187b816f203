// The scan history on the command line: every scan saved unless --no-save,
// --changes against the last finished scan of the same targets, --history in
// its three forms, and a history that cannot be used leaving the scan, its
// results and its exit status as they would be without it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdlib>

#include "cli/ExitStatus.h"
#include "helpers/CliRun.h"
#include "support/FreshDataHome.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

using vantor::test::CliResult;
using vantor::test::RunInProcess;

namespace {

QJsonObject JsonOf(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << bytes.constData();
    return document.object();
}

QStringList Addresses(const QJsonValue& hosts) {
    QStringList addresses;
    for (const QJsonValue& host : hosts.toArray()) {
        addresses << host.toObject().value(QStringLiteral("address")).toString();
    }
    return addresses;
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
              QStringLiteral("ID,Started,Ended,Stopped,Targets,Source,Hosts,Alive,New,Gone"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",no,127.0.0.1-127.0.0.3,command line,3,3,,")))
        << qPrintable(lines[1]);
    const CliResult text = RunInProcess({"--history"});
    EXPECT_TRUE(text.out.contains("127.0.0.1-127.0.0.3")) << text.out.constData();
}

// The records of a CSV text as Python's csv module reads them.
QList<QStringList> CsvRecords(const QByteArray& csv) {
    QProcess reader;
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, io, json, sys\n"
                                 "text = io.TextIOWrapper(sys.stdin.buffer, newline='')\n"
                                 "print(json.dumps(list(csv.reader(text, strict=True))))")});
    reader.write(csv);
    reader.closeWriteChannel();
    EXPECT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
    QList<QStringList> records;
    for (const QJsonValue& record :
         QJsonDocument::fromJson(reader.readAllStandardOutput()).array()) {
        records << record.toVariant().toStringList();
    }
    return records;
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
}

// The same scan with a history that cannot be used: the same results, the
// same exit status, and one message.
TEST_F(HistoryCliTest, UnusableHistoryLeavesResultsAndExitStatusAlone) {
    const QStringList range{"127.0.0.1-4", "--format", "csv"};
    const CliResult clean = Scan(range + QStringList{"--no-save"});
    ASSERT_EQ(clean.exitCode, vantor::cli::kExitSuccess);
    ASSERT_TRUE(clean.err.isEmpty()) << clean.err.constData();

    // Held by another connection's exclusive lock.
    ASSERT_EQ(Scan(range).exitCode, vantor::cli::kExitSuccess);
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        db.setDatabaseName(Db());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        ASSERT_TRUE(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM scan WHERE id < 0")));
        const CliResult locked = Scan(range);
        EXPECT_EQ(locked.exitCode, clean.exitCode);
        EXPECT_EQ(locked.out, clean.out);
        EXPECT_EQ(locked.err.count('\n'), 1) << locked.err.constData();
        EXPECT_TRUE(locked.err.contains("locked")) << locked.err.constData();
        query.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));

    // A folder that cannot be made (its parent is a file).
    const CliResult nowhere = RunInProcess(
        QStringList{"--no-info", "-t", "300", "-q", "--history-db", "/dev/null/history.db"} +
        range);
    EXPECT_EQ(nowhere.exitCode, clean.exitCode);
    EXPECT_EQ(nowhere.out, clean.out);
    EXPECT_EQ(nowhere.err.count('\n'), 1) << nowhere.err.constData();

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

TEST_F(HistoryCliTest, HistoryOptionsRefuseWhatMakesNoSense) {
    for (const QStringList& arguments :
         {QStringList{"--history", "127.0.0.1"}, QStringList{"--history", "--format", "list"},
          QStringList{"--history", "--no-save"},
          QStringList{"127.0.0.1", "--changes", "--format", "list"},
          QStringList{"127.0.0.1", "--history-db", ""}}) {
        const CliResult result = RunInProcess(arguments);
        EXPECT_EQ(result.exitCode, vantor::cli::kExitBadInput) << qPrintable(arguments.join(' '));
        EXPECT_FALSE(result.err.isEmpty());
    }
}

}  // namespace
