// The history database on real SQLite files: what a save keeps, the baseline,
// retention, the file's place and mode, and saving from two threads at once.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <thread>

#include "helpers/HistoryFixture.h"
#include "history/Database.h"
#include "history/Location.h"
#include "history/Saver.h"
#include "history/Schema.h"

namespace vantor::history {
namespace {

using test::MakeScan;

// A second, plain connection that reads what the program wrote.
QVariant ReadOne(const QString& path, const QString& sql) {
    QVariant value;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << qPrintable(query.lastError().text());
        if (query.next()) {
            value = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

class DatabaseTest : public ::testing::Test {
protected:
    test::FreshDataHome home_;
};

TEST_F(DatabaseTest, SavesEveryCellInThePrivateDataFolderWithWriteAheadLogging) {
    const QString path = DefaultDatabasePath();
    EXPECT_EQ(path, home_.Path() + QStringLiteral("/vantor-ipscan/history.db"));
    ScanRecord scan =
        MakeScan(QStringLiteral("key"),
                 {{"10.0.0.1", true, "älpha-不知", "00-11-22-33-44-55"}, {"10.0.0.2", false}});
    scan.hosts[0].workgroup = QStringLiteral("LAB");
    scan.hosts[0].user = QStringLiteral("ANNA");
    scan.hosts[0].ports = QStringLiteral("22,80");
    scan.hosts[0].hwAddress = QStringLiteral("00:11:22:33:44:55");
    scan.hosts[0].vendor = QStringLiteral("Example Corp");
    scan.settings = QStringLiteral("{\"threads\":40}");
    {
        Database db(path);
        ASSERT_FALSE(db.Open());
        ASSERT_FALSE(db.Save(scan));
        EXPECT_GT(scan.id, 0);
        Fault fault;
        const auto loaded = db.Load(scan.id, &fault);
        ASSERT_FALSE(fault) << qPrintable(fault.text);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->startedAt, scan.startedAt);
        EXPECT_EQ(loaded->endedAt, scan.endedAt);
        EXPECT_EQ(loaded->settings, scan.settings);
        EXPECT_EQ(loaded->targets, scan.targets);
        ASSERT_EQ(loaded->hosts.size(), 2u);
        const SavedHost& host = loaded->hosts[0];
        EXPECT_EQ(host.address, 0x0A000001u);
        EXPECT_TRUE(host.answered);
        EXPECT_EQ(host.answer, kAnswerEcho);
        EXPECT_EQ(host.workgroup, QStringLiteral("LAB"));
        EXPECT_EQ(host.hostName, QStringLiteral("älpha-不知"));
        EXPECT_EQ(host.user, QStringLiteral("ANNA"));
        EXPECT_EQ(host.mac, QStringLiteral("00-11-22-33-44-55"));
        EXPECT_EQ(host.ports, QStringLiteral("22,80"));
        EXPECT_EQ(host.hwAddress, QStringLiteral("00:11:22:33:44:55"));
        EXPECT_EQ(host.vendor, QStringLiteral("Example Corp"));
        EXPECT_FALSE(loaded->hosts[1].answered);
        EXPECT_EQ(loaded->hosts[1].answer, kAnswerNone);

        const auto list = db.List(&fault);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].hostCount, 2);
        EXPECT_EQ(list[0].aliveCount, 1);
        EXPECT_EQ(list[0].newCount, -1);
    }
    const auto folder = QFileInfo(QFileInfo(path).absolutePath()).permissions();
    EXPECT_EQ(folder & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_TRUE(folder & QFileDevice::ReadOwner);
    EXPECT_EQ(ReadOne(path, QStringLiteral("PRAGMA journal_mode")).toString(),
              QStringLiteral("wal"));
    EXPECT_EQ(ReadOne(path, QStringLiteral("PRAGMA user_version")).toInt(),
              history::kSchemaVersion);
}

// A file named anywhere (--history-db) in a folder that is already there,
// open to others, is made readable by its user alone, as are its journals.
TEST_F(DatabaseTest, NewFileInAnOpenFolderIsPrivate) {
    const QString path = home_.Path() + QStringLiteral("/elsewhere.db");
    ASSERT_TRUE(QFile::setPermissions(
        home_.Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther));
    Database db(path);
    ScanRecord scan = MakeScan(QStringLiteral("key"), {{"10.0.0.1", true}});
    ASSERT_FALSE(db.Save(scan));
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString& file :
         {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        EXPECT_EQ(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  ownerOnly)
            << qPrintable(file);
    }
}

TEST_F(DatabaseTest, BaselineIsTheLatestCompleteScanOfTheSameTargets) {
    Database db(DefaultDatabasePath());
    ScanRecord first = MakeScan(QStringLiteral("A"), {{"10.0.0.1", true}});
    ScanRecord second = MakeScan(QStringLiteral("A"), {{"10.0.0.2", true}});
    ScanRecord stopped = MakeScan(QStringLiteral("A"), {{"10.0.0.3", true}}, true);
    ScanRecord other = MakeScan(QStringLiteral("B"), {{"10.0.0.4", true}});
    for (ScanRecord* scan : {&first, &second, &stopped, &other}) {
        ASSERT_FALSE(db.Save(*scan));
    }
    Fault fault;
    auto baseline = db.Baseline(QStringLiteral("A"), 0, &fault);
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->id, second.id);
    baseline = db.Baseline(QStringLiteral("A"), second.id, &fault);
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->id, first.id);
    EXPECT_FALSE(db.Baseline(QStringLiteral("C"), 0, &fault));
    EXPECT_FALSE(fault);
}

TEST_F(DatabaseTest, KeepsTheNewestScansOfEachTargetSet) {
    const QString path = DefaultDatabasePath();
    Database db(path, 3);
    std::vector<qint64> ids;
    for (int i = 0; i < 5; ++i) {
        ScanRecord scan = MakeScan(QStringLiteral("A"), {{"10.0.0.1", true}, {"10.0.0.2", true}});
        ASSERT_FALSE(db.Save(scan));
        ids.push_back(scan.id);
    }
    ScanRecord other = MakeScan(QStringLiteral("B"), {{"10.0.0.9", true}});
    ASSERT_FALSE(db.Save(other));
    Fault fault;
    std::vector<qint64> kept;
    for (const ScanSummary& summary : db.List(&fault)) {
        kept.push_back(summary.id);
    }
    EXPECT_EQ(kept, (std::vector<qint64>{other.id, ids[4], ids[3], ids[2]}));
    EXPECT_EQ(ReadOne(path, QStringLiteral("SELECT COUNT(*) FROM host")).toInt(), 3 * 2 + 1);

    ASSERT_FALSE(db.Remove(ids[3]));
    EXPECT_FALSE(db.Load(ids[3], &fault));
    EXPECT_EQ(ReadOne(path, QStringLiteral("SELECT COUNT(*) FROM host")).toInt(), 2 * 2 + 1);
}

// The count comes with each save: what one save keeps holds until the next.
TEST_F(DatabaseTest, SaverKeepsTheScansEachSaveAsksFor) {
    const struct {
        int kept;
        int saves;
        std::size_t left;  // scans of the set after these saves
    } steps[] = {{3, 5, 3},
                 {4, 1, 4},
                 {200, 1, 5},
                 {1, 1, 1},
                 // Out of range: the default, never fewer than are saved.
                 {0, 1, 2},
                 {-5, 1, 3},
                 {100001, 1, 4}};
    Saver saver(DefaultDatabasePath());
    std::vector<qint64> ids;
    Database reader(DefaultDatabasePath());
    ScanRecord other = MakeScan(QStringLiteral("B"), {{"10.0.0.9", true}});
    ASSERT_FALSE(reader.Save(other));
    for (const auto& step : steps) {
        for (int i = 0; i < step.saves; ++i) {
            const SaveOutcome outcome =
                saver.Save(MakeScan(QStringLiteral("A"), {{"10.0.0.1", true}}), step.kept).get();
            ASSERT_TRUE(outcome.saved) << qPrintable(outcome.message);
            ids.push_back(outcome.scanId);
        }
        Fault fault;
        std::vector<qint64> kept;
        for (const ScanSummary& summary : reader.List(&fault)) {
            if (summary.id != other.id) {
                kept.push_back(summary.id);
            }
        }
        ASSERT_FALSE(fault);
        const std::vector<qint64> newest(ids.rbegin(), ids.rbegin() + step.left);
        EXPECT_EQ(kept, newest) << "keeping " << step.kept;
    }
    Fault fault;
    EXPECT_TRUE(reader.Load(other.id, &fault)) << "another set's scan stays";
}

TEST_F(DatabaseTest, SaverRunsOffTheCallersThreadAndReportsChanges) {
    Saver saver(DefaultDatabasePath());
    std::thread::id jobThread;
    saver.Post([&](Database&) { jobThread = std::this_thread::get_id(); });
    const SaveOutcome first = saver.Save(MakeScan(QStringLiteral("A"), {{"10.0.0.1", true}})).get();
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_TRUE(first.saved) << qPrintable(first.message);
    EXPECT_FALSE(first.changes.hasBaseline);
    EXPECT_EQ(first.changes.added.size(), 1u);

    const SaveOutcome second =
        saver.Save(MakeScan(QStringLiteral("A"), {{"10.0.0.2", true}})).get();
    ASSERT_TRUE(second.saved);
    EXPECT_TRUE(second.changes.hasBaseline);
    EXPECT_EQ(second.changes.baselineId, first.scanId);
    ASSERT_EQ(second.changes.added.size(), 1u);
    EXPECT_EQ(second.changes.added[0].address, 0x0A000002u);
    ASSERT_EQ(second.changes.gone.size(), 1u);
    EXPECT_EQ(second.changes.gone[0].address, 0x0A000001u);
    Fault fault;
    Database reader(DefaultDatabasePath());
    const auto list = reader.List(&fault);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].newCount, 1);
    EXPECT_EQ(list[0].goneCount, 1);
}

// A baseline read while the scan runs is compared with only while it is still
// the latest: a scan another program saved meanwhile takes its place.
TEST_F(DatabaseTest, BaselineReadAheadGivesWayToAScanSavedMeanwhile) {
    const QString path = DefaultDatabasePath();
    Saver saver(path);
    const SaveOutcome first = saver.Save(MakeScan(QStringLiteral("A"), {{"10.0.0.1", true}})).get();
    ASSERT_TRUE(first.saved) << qPrintable(first.message);

    saver.PrepareBaseline(QStringLiteral("A"));
    std::promise<void> prepared;
    saver.Post([&](Database&) { prepared.set_value(); });
    prepared.get_future().wait();
    ScanRecord meanwhile = MakeScan(QStringLiteral("A"), {{"10.0.0.1", true}, {"10.0.0.2", true}});
    ASSERT_FALSE(Database(path).Save(meanwhile));

    const SaveOutcome now =
        saver
            .Save(MakeScan(QStringLiteral("A"),
                           {{"10.0.0.1", true}, {"10.0.0.2", true}, {"10.0.0.3", true}}))
            .get();
    ASSERT_TRUE(now.saved) << qPrintable(now.message);
    EXPECT_EQ(now.changes.baselineId, meanwhile.id);
    ASSERT_EQ(now.changes.added.size(), 1u);
    EXPECT_EQ(now.changes.added[0].address, 0x0A000003u);
    EXPECT_TRUE(now.changes.back.empty());  // .1 and .2 answered in the baseline
}

// Two programs (here two connections on two threads) making and writing a
// new file at the same moment both succeed.
TEST_F(DatabaseTest, TwoWritersAtOnceBothSave) {
    const QString path = DefaultDatabasePath();
    std::vector<std::future<SaveOutcome>> outcomes;
    {
        Saver window(path);
        Saver commandLine(path);
        for (int i = 0; i < 3; ++i) {
            outcomes.push_back(window.Save(test::LargeScan(QStringLiteral("A"), 5000)));
            outcomes.push_back(commandLine.Save(test::LargeScan(QStringLiteral("A"), 5000)));
        }
        for (auto& outcome : outcomes) {
            const SaveOutcome done = outcome.get();
            EXPECT_TRUE(done.saved) << qPrintable(done.message);
        }
    }
    EXPECT_EQ(ReadOne(path, QStringLiteral("SELECT COUNT(*) FROM scan")).toInt(), 6);
}

}  // namespace
}  // namespace vantor::history
