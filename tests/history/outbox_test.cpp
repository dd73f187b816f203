// Scans that wait on this computer while the shared history cannot take
// them, tried on two real SQLite files: the shared one kept out of reach (its
// folder blocked by a plain file, or a newer layout in it) and brought back.
// Nothing is lost, each scan arrives once, whole and in order.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>

#include "helpers/HistoryFixture.h"
#include "history/Database.h"
#include "history/Outbox.h"
#include "history/Saver.h"

namespace vantor::history {
namespace {

using test::MakeScan;

const QString kSite = QStringLiteral("branch");

// Runs statements on the file over a connection of its own.
void RunOn(const QString& path, const QStringList& statements) {
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        for (const QString& statement : statements) {
            ASSERT_TRUE(query.exec(statement)) << qPrintable(query.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

// The uids of the file's scans in the order they were saved, and how many
// host rows it holds.
struct Held {
    QStringList uids;
    int hostRows = 0;
};

Held HeldIn(const QString& path) {
    Held held;
    Database db(path);
    Fault fault;
    auto scans = db.List(&fault);
    EXPECT_FALSE(fault) << qPrintable(fault.text);
    for (auto scan = scans.rbegin(); scan != scans.rend(); ++scan) {
        held.uids << scan->uid;
        held.hostRows += scan->hostCount;
    }
    return held;
}

class OutboxTest : public ::testing::Test {
public:
    QString Local() const { return dir_.filePath(QStringLiteral("local/history.db")); }
    QString SharedFolder() const { return dir_.filePath(QStringLiteral("shared")); }
    QString Shared() const { return SharedFolder() + QStringLiteral("/history.db"); }

    QTemporaryDir dir_;
};

TEST_F(OutboxTest, ScanKeptLocallyWhileTheSharedHistoryIsAwayIsSentOnceAtTheNextSave) {
    const struct {
        const char* name;
        QString message;  // what the one message says of the shared history
        std::function<void(OutboxTest&)> away;
        std::function<void(OutboxTest&)> back;
    } cases[] = {
        {"out of reach", QStringLiteral("could not be reached"),
         [](OutboxTest& t) {
             QFile blocker(t.SharedFolder());  // a file where its folder should be
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         [](OutboxTest& t) { ASSERT_TRUE(QFile::remove(t.SharedFolder())); }},
        {"newer layout", QStringLiteral("newer version"),
         [](OutboxTest& t) {
             ASSERT_TRUE(QDir().mkpath(t.SharedFolder()));
             RunOn(t.Shared(), {QStringLiteral("PRAGMA user_version = 99")});
         },
         [](OutboxTest& t) { ASSERT_TRUE(QFile::remove(t.Shared())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir_.filePath(QStringLiteral("local"))).removeRecursively();
        QDir(SharedFolder()).removeRecursively();
        c.away(*this);
        Saver saver(Shared(), kSite, Local());
        const QString key = QStringLiteral("10.1.0.0/24");
        std::vector<SaveOutcome> kept;
        for (const char* address : {"10.1.0.1", "10.1.0.2"}) {
            kept.push_back(saver.Save(MakeScan(key, {{address, true}})).get());
            EXPECT_TRUE(kept.back().saved);
            EXPECT_TRUE(kept.back().keptLocally);
            EXPECT_TRUE(kept.back().message.contains(c.message)) << qPrintable(kept.back().message);
            EXPECT_TRUE(kept.back().message.contains(QStringLiteral("kept on this computer")));
        }
        Database local(Local());
        Fault fault;
        EXPECT_EQ(local.Unsent(&fault), (std::vector<qint64>{kept[0].scanId, kept[1].scanId}));
        const QStringList waiting = HeldIn(Local()).uids;

        // Back: the two waiting go first, then the new one, which compares
        // with the second.
        c.back(*this);
        const SaveOutcome sent = saver.Save(MakeScan(key, {{"10.1.0.3", true}})).get();
        ASSERT_TRUE(sent.saved) << qPrintable(sent.message);
        EXPECT_FALSE(sent.keptLocally);
        EXPECT_TRUE(sent.message.isEmpty()) << qPrintable(sent.message);
        ASSERT_TRUE(sent.changes.hasBaseline);
        ASSERT_EQ(sent.changes.gone.size(), 1u);
        EXPECT_EQ(sent.changes.gone[0].address, 0x0A010002u);
        const Held shared = HeldIn(Shared());
        ASSERT_EQ(shared.uids.size(), 3);
        EXPECT_EQ(shared.uids.mid(0, 2), waiting);
        EXPECT_TRUE(local.Unsent(&fault).empty());

        // Nothing waits now: sending again changes nothing.
        const SendOutcome again = saver.SendWaiting().get();
        EXPECT_EQ(again.sent, 0);
        EXPECT_FALSE(again.fault);
        EXPECT_EQ(HeldIn(Shared()).uids, shared.uids);
    }
}

// The second of three scans fails on the shared history half-way through its
// hosts; then the mark of the first is lost as by a crash after its commit.
TEST_F(OutboxTest, SendingAgainAfterAFailureMidWayLeavesNoHalfScanAndNoDuplicate) {
    Database local(Local());
    local.SetSite(kSite);
    std::vector<ScanRecord> scans = {
        MakeScan(QStringLiteral("k"), {{"10.2.0.1", true}, {"10.2.0.2", true}}),
        MakeScan(QStringLiteral("k"),
                 {{"10.2.0.1", true}, {"10.2.0.2", true}, {"10.2.0.66", true}}),
        MakeScan(QStringLiteral("k"), {{"10.2.0.3", true}}),
    };
    for (ScanRecord& scan : scans) {
        scan.unsent = true;
        ASSERT_FALSE(local.Save(scan));
    }
    {
        Database shared(Shared());
        ASSERT_FALSE(shared.Open());
    }
    RunOn(Shared(), {QStringLiteral("CREATE TRIGGER cut BEFORE INSERT ON host WHEN "
                                    "NEW.address = 167903298 BEGIN SELECT RAISE(ABORT, 'cut'); "
                                    "END")});  // 10.2.0.66
    Database shared(Shared());
    const SendOutcome cut = SendUnsent(local, shared);
    EXPECT_EQ(cut.sent, 1);
    EXPECT_EQ(cut.waiting, 2);
    EXPECT_TRUE(cut.fault);
    Held held = HeldIn(Shared());
    EXPECT_EQ(held.uids, QStringList{scans[0].uid});
    EXPECT_EQ(held.hostRows, 2);

    RunOn(Shared(), {QStringLiteral("DROP TRIGGER cut")});
    RunOn(Local(), {QStringLiteral("UPDATE scan SET unsent = 1 WHERE id = %1").arg(scans[0].id)});
    const SendOutcome resent = SendUnsent(local, shared);
    EXPECT_FALSE(resent.fault) << qPrintable(resent.fault.text);
    EXPECT_EQ(resent.waiting, 0);
    held = HeldIn(Shared());
    EXPECT_EQ(held.uids, (QStringList{scans[0].uid, scans[1].uid, scans[2].uid}));
    EXPECT_EQ(held.hostRows, 2 + 3 + 1);
    Fault fault;
    EXPECT_TRUE(local.Unsent(&fault).empty());
    // The scans reached the shared history whole: every host row is there.
    const auto second = shared.Load(shared.List(&fault)[1].id, &fault);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->hosts.size(), 3u);
    EXPECT_EQ(second->site, kSite);
}

// A scan waiting to be sent is the only copy: the oldest scans beyond those
// kept go, but never one of those.
TEST_F(OutboxTest, ScansWaitingToBeSentAreNeverDroppedAsOld) {
    Database local(Local(), 2);
    for (int i = 0; i < 4; ++i) {
        ScanRecord scan = MakeScan(QStringLiteral("k"), {{"10.3.0.1", true}});
        scan.unsent = true;
        ASSERT_FALSE(local.Save(scan));
    }
    Fault fault;
    const std::vector<qint64> waiting = local.Unsent(&fault);
    ASSERT_EQ(waiting.size(), 4u);
    for (const qint64 id : waiting) {
        ASSERT_FALSE(local.MarkSent(id));
    }
    ScanRecord later = MakeScan(QStringLiteral("k"), {{"10.3.0.1", true}});
    ASSERT_FALSE(local.Save(later));
    EXPECT_EQ(local.List(&fault).size(), 2u);
}

}  // namespace
}  // namespace vantor::history
