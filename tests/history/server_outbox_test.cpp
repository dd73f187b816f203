// Scans the server cannot take wait in this computer's file: a server
// stopped, one that refuses the scan, and one killed in the middle of a
// send, which leaves no half scan and gets the scan whole once it is back.

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <array>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

#include "helpers/HistoryFixture.h"
#include "helpers/ServerFixture.h"
#include "history/Database.h"
#include "history/Saver.h"
#include "history/Schema.h"
#include "history/Snapshot.h"
#include "settings/Global.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"

namespace vantor::history {
namespace {

// A save the server cannot take goes to this computer's file, marked unsent,
// with one message saying why; the server is left as it was.
class KeptLocallyTest : public ServerTest {
protected:
    static constexpr const char* kTargets = "192.168.6.0/24";

    SaveOutcome SaveVia(const QString& url, const char* address) {
        Saver saver(url, site_, LocalCopy());
        return saver.Save(Scan(QString::fromLatin1(kTargets), {{address, true}})).get();
    }
    [[nodiscard]] QString LocalCopy() const { return dir_.filePath(QStringLiteral("local.db")); }
    std::vector<ScanSummary> LocalScans() {
        Database local(LocalCopy());
        Fault fault;
        std::vector<ScanSummary> scans = local.List(&fault);
        EXPECT_FALSE(fault) << qPrintable(fault.text);
        return scans;
    }
    static QString Count(const QString& store, const QString& where = QStringLiteral("true")) {
        return server_->Sql(QStringLiteral("SELECT count(*) FROM scan WHERE %1").arg(where), store);
    }

    const QString site_ = QStringLiteral("north");
    QTemporaryDir dir_;
};

TEST_F(KeptLocallyTest, ScanMadeWhileTheServerIsStoppedIsSentOnceWhenItIsBack) {
    const QString url = FreshServerStore();
    const QString store = DatabaseOf(url);
    ASSERT_TRUE(SaveVia(url, "192.168.6.1").saved);
    server_->Stop();
    const SaveOutcome kept = SaveVia(url, "192.168.6.2");
    ASSERT_TRUE(server_->Start());
    EXPECT_TRUE(kept.saved);
    EXPECT_TRUE(kept.keptLocally);
    EXPECT_TRUE(kept.message.contains(QLatin1String("could not be reached")))
        << qPrintable(kept.message);
    EXPECT_TRUE(kept.message.contains(QLatin1String("kept on this computer")))
        << qPrintable(kept.message);
    const std::vector<ScanSummary> waiting = LocalScans();
    ASSERT_EQ(waiting.size(), 1U);
    EXPECT_TRUE(waiting[0].unsent);
    EXPECT_EQ(Count(store), QStringLiteral("1"));

    // The next save sends the waiting scan first, then saves its own.
    const SaveOutcome next = SaveVia(url, "192.168.6.3");
    ASSERT_TRUE(next.saved) << qPrintable(next.message);
    EXPECT_FALSE(next.keptLocally);
    EXPECT_EQ(Count(store, QStringLiteral("uid = '%1'").arg(waiting[0].uid)), QStringLiteral("1"));
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT string_agg(h.address::text || '@' || s.site, "
                                          "',' ORDER BY s.id) FROM scan s JOIN host h ON "
                                          "h.scan_id = s.id"),
                           store),
              QStringLiteral("%1@north,%2@north,%3@north")
                  .arg(Ip("192.168.6.1"))
                  .arg(Ip("192.168.6.2"))
                  .arg(Ip("192.168.6.3")));
    EXPECT_FALSE(LocalScans()[0].unsent);

    // Sending again (--sync, the window's timer) sends nothing twice.
    Saver saver(url, site_, LocalCopy());
    const SendOutcome again = saver.SendWaiting().get();
    EXPECT_FALSE(again.fault) << qPrintable(again.fault.text);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(Count(store), QStringLiteral("3"));
}

TEST_F(KeptLocallyTest, ServerThatRefusesTheScanLeavesItWaitingHereWithTheReason) {
    QTemporaryDir home;
    const QString passwords = home.filePath(QStringLiteral("pgpass"));
    const struct {
        const char* name;
        bool newerLayout;
        const char* said;
    } cases[] = {{"newer layout", true, "newer version of the program"},
                 {"wrong password", false, "refused the user or its password"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString url = FreshServerStore();
        const QString store = DatabaseOf(url);
        ASSERT_TRUE(SaveVia(url, "192.168.6.1").saved);
        if (c.newerLayout) {
            server_->Sql(
                QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1),
                store);
        } else {
            url = server_->Url(store, QStringLiteral("keeper"));
            QFile file(passwords);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(
                QStringLiteral("127.0.0.1:%1:*:keeper:wrong\n").arg(server_->Port()).toUtf8());
            file.close();
            ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            qputenv("PGPASSFILE", QFile::encodeName(passwords));
        }
        QFile::remove(LocalCopy());
        const QString before = Count(store);
        const SaveOutcome outcome = SaveVia(url, "192.168.6.9");
        qunsetenv("PGPASSFILE");
        EXPECT_TRUE(outcome.saved);
        EXPECT_TRUE(outcome.keptLocally);
        EXPECT_TRUE(outcome.message.contains(QLatin1String(c.said))) << qPrintable(outcome.message);
        EXPECT_TRUE(outcome.message.contains(QLatin1String("kept on this computer")))
            << qPrintable(outcome.message);
        const std::vector<ScanSummary> waiting = LocalScans();
        ASSERT_EQ(waiting.size(), 1U);
        EXPECT_TRUE(waiting[0].unsent);
        EXPECT_EQ(waiting[0].site, site_);
        EXPECT_EQ(Count(store), before);
    }
}

// A connection of the test's own to a database of the server, beside the
// program's.
class Session {
public:
    Session(int port, const QString& database)
        : name_(QStringLiteral("test-session-%1").arg(++count_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port);
        db.setUserName(QStringLiteral("vantor"));
        db.setDatabaseName(database);
        EXPECT_TRUE(db.open()) << qPrintable(db.lastError().text());
    }
    ~Session() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run(const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(name_, false));
        EXPECT_TRUE(query.exec(sql)) << qPrintable(query.lastError().text());
    }

private:
    static inline int count_ = 0;
    QString name_;
};

// Every address of 192.168/16, one in 256 answering (192.168.x.7).
ScanRecord WholeSlashSixteen() {
    ScanRecord scan = MakeScan(QStringLiteral("192.168.0.0/16"), {});
    scan.hosts.reserve(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
        SavedHost host;
        host.address = Ip("192.168.0.0") + i;
        host.answered = (i & 255) == 7;
        host.answer = host.answered ? kAnswerEcho : kAnswerNone;
        host.hostName = host.answered ? QStringLiteral("h%1").arg(i >> 8) : QString();
        scan.hosts.push_back(host);
    }
    return scan;
}

// Sets a server-wide setting and waits until new connections have it.
void SetOnServer(PostgresServer& server, const char* name, const char* value) {
    server.Sql(
        QStringLiteral("ALTER SYSTEM SET %1 = '%2'").arg(QLatin1String(name), QLatin1String(value)),
        QStringLiteral("postgres"));
    server.Sql(QStringLiteral("SELECT pg_reload_conf()"), QStringLiteral("postgres"));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.Sql(QStringLiteral("SHOW %1").arg(QLatin1String(name)),
                      QStringLiteral("postgres")) != QLatin1String(value)) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << name << " never took effect";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The server is killed (SIGKILL, as by a crash) while the two scans waiting
// here, a small one and one of 65,536 rows, are being sent: either before the
// large one's commit (its scan and host rows written, its device step
// waiting for a row the test holds), or just after the small one's commit,
// before its answer came back (the commit waits for a standby that is not
// there). The restarted server has the small scan once and nothing of the
// large one; the next save sends what waits whole, and nothing twice.
TEST_F(KeptLocallyTest, ServerKilledDuringASendKeepsNoHalfScanAndTheNextSaveSendsItWhole) {
    const struct {
        const char* name;
        bool holdDeviceRow;   // otherwise: every commit waits for a standby
        const char* waiting;  // what pg_stat_activity shows the send waiting for
        int sentBeforeKill;
    } cases[] = {
        {"before the large scan's commit", true, "wait_event_type = 'Lock'", 1},
        {"after the small scan's commit", false, "wait_event = 'SyncRep'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(LocalCopy());
        const QString url = FreshServerStore();
        const QString store = DatabaseOf(url);
        ScanRecord small = Scan(QStringLiteral("192.168.60.0/24"), {{"192.168.60.1", true}});
        ScanRecord large = WholeSlashSixteen();
        {
            Database local(LocalCopy());
            local.SetSite(site_);
            for (ScanRecord* scan : {&small, &large}) {
                scan->unsent = true;
                ASSERT_FALSE(local.Save(*scan));
            }
            ASSERT_FALSE(Database(url).Open());  // the tables the test holds a row of
        }
        const auto serverHas = [&](const ScanRecord& scan) {
            return Count(store, QStringLiteral("uid = '%1'").arg(scan.uid));
        };
        const auto hostRowsOf = [&](const ScanRecord& scan) {
            return server_->Sql(QStringLiteral("SELECT count(*) FROM host h JOIN scan s ON s.id "
                                               "= h.scan_id WHERE s.uid = '%1'")
                                    .arg(scan.uid),
                                store);
        };

        Saver saver(url, site_, LocalCopy());
        std::future<SendOutcome> sending;
        {
            std::optional<Session> holder;
            if (c.holdDeviceRow) {
                holder.emplace(server_->Port(), store);
                holder->Run(QStringLiteral("BEGIN"));
                holder->Run(QStringLiteral("INSERT INTO device (site, key, hw_address) VALUES "
                                           "('%1', '192.168.77.7', '')")
                                .arg(site_));
            } else {
                SetOnServer(*server_, "synchronous_standby_names", "nowhere");
            }
            sending = saver.SendWaiting();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (server_->Sql(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE %1 "
                                               "AND datname = '%2'")
                                    .arg(QLatin1String(c.waiting), store),
                                QStringLiteral("postgres")) != QLatin1String("1")) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the send never waited";
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            server_->Kill();
        }
        const SendOutcome cut = sending.get();
        EXPECT_EQ(cut.fault.kind, FaultKind::Unreachable) << qPrintable(cut.fault.text);
        EXPECT_EQ(cut.sent, c.sentBeforeKill);
        EXPECT_EQ(cut.waiting, 2 - c.sentBeforeKill);

        ASSERT_TRUE(server_->Start());
        if (!c.holdDeviceRow) {
            SetOnServer(*server_, "synchronous_standby_names", "");
        }
        EXPECT_EQ(serverHas(small), QStringLiteral("1"));
        EXPECT_EQ(serverHas(large), QStringLiteral("0"));
        EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM host"), store),
                  QStringLiteral("1"));

        const SaveOutcome next = SaveVia(url, "192.168.6.3");
        ASSERT_TRUE(next.saved) << qPrintable(next.message);
        EXPECT_FALSE(next.keptLocally);
        EXPECT_EQ(serverHas(small), QStringLiteral("1"));
        EXPECT_EQ(serverHas(large), QStringLiteral("1"));
        EXPECT_EQ(hostRowsOf(large), QStringLiteral("65536"));
        EXPECT_EQ(Count(store), QStringLiteral("3"));
        for (const ScanSummary& scan : LocalScans()) {
            EXPECT_FALSE(scan.unsent) << qPrintable(scan.uid);
        }
        const SendOutcome again = saver.SendWaiting().get();
        EXPECT_FALSE(again.fault) << qPrintable(again.fault.text);
        EXPECT_EQ(again.sent, 0);
        EXPECT_EQ(Count(store), QStringLiteral("3"));
    }
}

// Another session holds the scans' table locked: the save waits no longer
// than its lock wait, then its scan waits here, marked unsent, and goes over
// once the lock is gone.
TEST_F(KeptLocallyTest, ScanHeldUpByAnotherSessionsLockWaitsHereAndGoesOverOnceFree) {
    const QString url = FreshServerStore();
    const QString store = DatabaseOf(url);
    ASSERT_TRUE(SaveVia(url, "192.168.6.1").saved);
    Saver saver(url, site_, LocalCopy());
    saver.Post([](Database& db) { db.SetLockWait(std::chrono::milliseconds(500)); });
    // Made after the saver, so that it lets go first should the save hang.
    Session holder(server_->Port(), store);
    holder.Run(QStringLiteral("BEGIN"));
    holder.Run(QStringLiteral("LOCK TABLE scan IN ACCESS EXCLUSIVE MODE"));

    std::future<SaveOutcome> pending =
        saver.Save(Scan(QString::fromLatin1(kTargets), {{"192.168.6.2", true}}));
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the save waits on the lock without end";
    const SaveOutcome held = pending.get();
    EXPECT_TRUE(held.keptLocally) << qPrintable(held.message);
    const std::vector<ScanSummary> waiting = LocalScans();
    ASSERT_EQ(waiting.size(), 1U);
    EXPECT_TRUE(waiting[0].unsent);

    holder.Run(QStringLiteral("ROLLBACK"));
    const SendOutcome sent = saver.SendWaiting().get();
    EXPECT_FALSE(sent.fault) << qPrintable(sent.fault.text);
    EXPECT_EQ(sent.sent, 1);
    EXPECT_EQ(Count(store), QStringLiteral("2"));
    EXPECT_FALSE(LocalScans().at(0).unsent);
}

}  // namespace
}  // namespace vantor::history
