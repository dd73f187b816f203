// The scan history on a real PostgreSQL server that the test starts itself:
// scans of 192.168 addresses kept whole, the same comparisons and devices
// as a file gives, and the server's refusals told apart and never written
// through.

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

TEST_F(ServerTest, SlashTwentyFourOf192_168IsSavedAndLoadedWhole) {
    const QString url = FreshServerStore();
    ScanRecord scan = MakeScan(QStringLiteral("192.168.200.0/24"), {});
    scan.targets = QStringLiteral("192.168.200.0-192.168.200.255");
    for (std::uint32_t i = 0; i < 256; ++i) {
        SavedHost host;
        // Written in an order that is not the addresses' own.
        host.address = Ip("192.168.200.0") + ((i * 37) % 256);
        host.answered = i % 3 != 0;
        host.answer = host.answered ? kAnswerEcho : kAnswerNone;
        // Every character COPY's text format escapes, and some it does not.
        host.hostName = QStringLiteral("h%1\\x\ttab\nline\rret,é中").arg(i);
        host.workgroup = i % 2 == 0 ? QString() : QStringLiteral("WG");
        host.user = QStringLiteral("\\N");
        host.mac = QStringLiteral("00-16-3E-00-00-%1").arg(i, 2, 16, QLatin1Char('0'));
        host.hwAddress = host.answered ? SavedHardwareAddress(host.mac) : QString();
        host.ports = QStringLiteral("22,80");
        host.vendor = QStringLiteral("Xensource, Inc.");
        scan.hosts.push_back(host);
    }
    Database db(url);
    ScanRecord saved = scan;
    const Fault fault = db.Save(saved);
    ASSERT_FALSE(fault) << qPrintable(fault.text);
    Fault loadFault;
    const auto loaded = db.Load(saved.id, &loadFault);
    ASSERT_TRUE(loaded) << qPrintable(loadFault.text);
    EXPECT_EQ(loaded->targets, scan.targets);
    EXPECT_EQ(loaded->startedAt, scan.startedAt);
    ASSERT_EQ(loaded->hosts.size(), scan.hosts.size());
    for (std::size_t i = 0; i < scan.hosts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameHost(loaded->hosts[i], scan.hosts[i]))
            << qPrintable(loaded->hosts[i].hostName) << " / " << qPrintable(scan.hosts[i].hostName);
    }
    const QString store = DatabaseOf(url);
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT max(address) FROM host"), store),
              QString::number(Ip("192.168.200.255")));
    EXPECT_EQ(
        server_->Sql(QStringLiteral("SELECT string_agg(DISTINCT data_type, ',') FROM "
                                    "information_schema.columns WHERE column_name IN "
                                    "('address', 'started_at', 'last_seen') AND table_schema = "
                                    "current_schema()"),
                     store),
        QStringLiteral("bigint"));
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT version FROM schema_version"), store),
              QString::number(kSchemaVersion));
    DeviceIndex devices;
    ASSERT_FALSE(db.Devices(&devices));
    EXPECT_EQ(devices.size(), 170);
}

// The same saves, comparisons and device edits through a file and through
// a server give the same answers.
class BothStoresTest : public ServerTest, public ::testing::WithParamInterface<bool> {
protected:
    QString Store() {
        if (GetParam()) {
            return FreshServerStore();
        }
        return dir_.filePath(QStringLiteral("history.sqlite"));
    }
    QTemporaryDir dir_;
};

TEST_P(BothStoresTest, ChangesDevicesAndRemovalAreTheSame) {
    const QString store = Store();
    const QString targets = QStringLiteral("192.168.7.0/24");
    SaveOutcome first;
    SaveOutcome second;
    {
        Saver saver(store);
        first = saver
                    .Save(Scan(targets, {{"192.168.7.1", true, "alpha", "00-16-3E-00-00-01"},
                                         {"192.168.7.2", false},
                                         {"192.168.7.3", true, "gamma", "00-16-3E-00-00-03"}}))
                    .get();
        ASSERT_TRUE(first.saved) << qPrintable(first.message);
        // alpha moved to .4 under a second name, gamma went, delta is new.
        second = saver
                     .Save(Scan(targets, {{"192.168.7.2", false},
                                          {"192.168.7.4", true, "alpha2", "00-16-3E-00-00-01"},
                                          {"192.168.7.5", true, "delta", "00-16-3E-00-00-05"}}))
                     .get();
        ASSERT_TRUE(second.saved) << qPrintable(second.message);
    }
    EXPECT_FALSE(first.changes.hasBaseline);
    ASSERT_TRUE(second.changes.hasBaseline);
    EXPECT_EQ(second.changes.baselineId, first.scanId);
    ASSERT_EQ(second.changes.moved.size(), 1U);
    EXPECT_EQ(second.changes.moved[0].now.address, Ip("192.168.7.4"));
    ASSERT_EQ(second.changes.added.size(), 1U);
    EXPECT_EQ(second.changes.added[0].address, Ip("192.168.7.5"));
    ASSERT_EQ(second.changes.gone.size(), 1U);
    EXPECT_EQ(second.changes.gone[0].address, Ip("192.168.7.3"));

    Database db(store);
    ASSERT_FALSE(
        db.EditDevices({{QStringLiteral("192.168.7.4"), {QStringLiteral("printer"), {}, true}},
                        {QStringLiteral("192.168.9.9"), {QStringLiteral("planned"), {}, {}}}}));
    DeviceIndex devices;
    ASSERT_FALSE(db.Devices(&devices));
    ASSERT_EQ(devices.size(), 4);
    const Device alpha = devices.value(QStringLiteral("00-16-3E-00-00-01"));
    EXPECT_EQ(alpha.address, Ip("192.168.7.4"));
    EXPECT_EQ(alpha.names, (QStringList{QStringLiteral("alpha"), QStringLiteral("alpha2")}));
    EXPECT_EQ(alpha.label, QStringLiteral("printer"));
    EXPECT_TRUE(alpha.known);
    EXPECT_EQ(alpha.firstSeen,
              first.changes.since.isValid() ? first.changes.since : alpha.firstSeen);
    EXPECT_LT(alpha.firstSeen, alpha.lastSeen.addMSecs(1));
    const Device planned = devices.value(QStringLiteral("192.168.9.9"));
    EXPECT_EQ(planned.label, QStringLiteral("planned"));
    EXPECT_FALSE(planned.firstSeen.isValid());

    DeviceIndex marked;
    ASSERT_FALSE(db.MarkedDevices(&marked));
    EXPECT_EQ(marked.size(), 2);
    Fault fault;
    EXPECT_TRUE(db.HasDevice(db.Site(), QStringLiteral("00-16-3E-00-00-05"), &fault));
    EXPECT_FALSE(db.HasDevice(db.Site(), QStringLiteral("00-16-3E-00-00-09"), &fault));
    EXPECT_FALSE(fault);

    Device gamma;
    gamma.key = QStringLiteral("00-16-3E-00-00-03");
    std::vector<Sighting> presence;
    ASSERT_FALSE(db.DeviceWithPresence(&gamma, &presence));
    EXPECT_EQ(gamma.names, QStringList{QStringLiteral("gamma")});
    ASSERT_EQ(presence.size(), 1U);  // the second scan had no row at .3
    EXPECT_EQ(presence[0].answeredAt, Ip("192.168.7.3"));

    EXPECT_EQ(db.BaselineId(db.Site(), targets, &fault), second.scanId);
    ASSERT_FALSE(db.Remove(second.scanId));
    const std::vector<ScanSummary> scans = db.List(&fault);
    ASSERT_EQ(scans.size(), 1U);
    EXPECT_EQ(scans[0].id, first.scanId);
    EXPECT_EQ(scans[0].aliveCount, 2);
    EXPECT_EQ(db.BaselineId(db.Site(), targets, &fault), first.scanId);
}

INSTANTIATE_TEST_SUITE_P(Stores, BothStoresTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Server" : "File"; });

// A server brings a scan's devices up to date in one statement, a file host
// by host (its fields are pinned in devices_test): after the same saves and
// edits, every field of every device is the same in both. A device answers at
// three addresses in one scan with a new name at two, a late scan (made
// before the one saved last) adds a name and a vendor, five addresses share
// one hardware address.
TEST_F(ServerTest, DevicesAfterTheSameSavesAreTheFileOnesFieldByField) {
    const auto host = [](auto... cells) { return test::AnsweringHost(cells...); };
    const char* router = "00-16-3E-00-00-01";
    const QDateTime t1 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QDateTime t2 = t1.addSecs(120);
    std::vector<SavedHost> second = {host("192.168.5.1", "alpha", router),
                                     host("192.168.5.11", " alpha-2\t", router),
                                     host("192.168.5.12", "alpha-3", router, "Acme"),
                                     host("192.168.5.2", "\u00a0beta\u3000", "", "Acme"),
                                     host("192.168.5.3", "N/A", "00-16-3E-00-00-03", "N/A"),
                                     host("192.168.5.5", "[不知]", "00:16:3e:00:00:09"),
                                     host("192.168.5.7", "", "06-11-22-33-44-55")};
    for (const char* proxied :
         {"192.168.6.1", "192.168.6.2", "192.168.6.3", "192.168.6.4", "192.168.6.5"}) {
        second.push_back(host(proxied, "p", "00-16-3E-AA-AA-AA"));
    }
    second.push_back(host("192.168.5.8", "silent", "00-16-3E-00-00-08"));
    second.back().answered = false;
    const std::vector<std::pair<QDateTime, std::vector<SavedHost>>> saves = {
        {t1,
         {host("192.168.5.1", "alpha", router, "Xensource"), host("192.168.5.2", "beta", ""),
          host("192.168.5.3", "gamma", "00-16-3E-00-00-03", "Xensource")}},
        {t2, second},
        {t1.addSecs(60), {host("192.168.5.1", "alpha-old", router, "Old vendor")}},
    };
    const auto devicesAfterSaves = [&](const QString& store) {
        Saver saver(store);
        for (std::size_t i = 0; i < saves.size(); ++i) {
            ScanRecord scan = MakeScan(QStringLiteral("192.168.5.0/23"), {});
            scan.startedAt = saves[i].first;
            scan.hosts = saves[i].second;
            const SaveOutcome outcome = saver.Save(std::move(scan)).get();
            EXPECT_TRUE(outcome.saved) << qPrintable(outcome.message);
            if (i == 0) {
                Database db(store);
                EXPECT_FALSE(db.EditDevices(
                    {{QString::fromLatin1(router),
                      {QStringLiteral("router"), QStringLiteral("n"), true}},
                     {QStringLiteral("192.168.5.2"), {QStringLiteral("beta's"), {}, {}}},
                     {QStringLiteral("00-16-3E-00-00-09"), {QStringLiteral("expected"), {}, {}}}}));
            }
        }
        Database db(store);
        DeviceIndex devices;
        EXPECT_FALSE(db.Devices(&devices));
        return devices;
    };
    QTemporaryDir dir;
    const DeviceIndex file = devicesAfterSaves(dir.filePath(QStringLiteral("history.sqlite")));
    const DeviceIndex server = devicesAfterSaves(FreshServerStore());

    const Device& alpha = server.value(QString::fromLatin1(router));
    EXPECT_EQ(alpha.names, (QStringList{QStringLiteral("alpha"), QStringLiteral("alpha-2"),
                                        QStringLiteral("alpha-3"), QStringLiteral("alpha-old")}));
    EXPECT_EQ(alpha.lastSeen, t2);
    ASSERT_EQ(file.size(), 10);
    ASSERT_EQ(server.size(), file.size());
    for (const Device& want : file) {
        SCOPED_TRACE(qPrintable(want.key));
        ASSERT_TRUE(server.contains(want.key));
        const Device& got = server.value(want.key);
        EXPECT_EQ(got.hwAddress, want.hwAddress);
        EXPECT_EQ(got.address, want.address);
        EXPECT_EQ(got.firstSeen, want.firstSeen);
        EXPECT_EQ(got.lastSeen, want.lastSeen);
        EXPECT_EQ(got.names, want.names);
        EXPECT_EQ(got.vendor, want.vendor);
        EXPECT_EQ(got.details, want.details);
        EXPECT_EQ(got.label, want.label);
        EXPECT_EQ(got.notes, want.notes);
        EXPECT_EQ(got.known, want.known);
    }
}

TEST_F(ServerTest, OnlyTheRightPasswordFromThePasswordFileLogsIn) {
    const struct {
        const char* password;
        FaultKind kind;
    } cases[] = {{"wrong", FaultKind::Authentication},
                 {PostgresServer::kKeeperPassword, FaultKind::None}};
    const QString url = server_->Url(QStringLiteral("history"), QStringLiteral("keeper"));
    server_->Sql(QStringLiteral("GRANT ALL ON SCHEMA public TO keeper"));
    QTemporaryDir home;
    const QString passwords = home.filePath(QStringLiteral("pgpass"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        QFile file(passwords);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("127.0.0.1:%1:history:keeper:%2\n")
                       .arg(server_->Port())
                       .arg(QLatin1String(c.password))
                       .toUtf8());
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        qputenv("PGPASSFILE", QFile::encodeName(passwords));
        Database db(url);
        ScanRecord scan = Scan(QStringLiteral("192.168.3.0/24"), {{"192.168.3.3", true}});
        const Fault fault = db.Save(scan);
        EXPECT_EQ(fault.kind, c.kind) << qPrintable(fault.text);
        if (fault) {
            const QString said = SaveFaultMessage(fault, db.Path());
            EXPECT_TRUE(said.contains(QLatin1String("refused the user or its password")))
                << qPrintable(said);
            EXPECT_TRUE(said.contains(QLatin1String("keeper"))) << qPrintable(said);
        }
    }
    qunsetenv("PGPASSFILE");
}

TEST_F(ServerTest, NewerLayoutOnTheServerIsRefusedAndNeverWritten) {
    const QString url = FreshServerStore();
    const QString store = DatabaseOf(url);
    {
        Database db(url);
        ScanRecord scan = Scan(QStringLiteral("192.168.4.0/24"), {{"192.168.4.4", true}});
        ASSERT_FALSE(db.Save(scan));
    }
    server_->Sql(QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion + 1),
                 store);
    Saver saver(url);
    const SaveOutcome outcome =
        saver.Save(Scan(QStringLiteral("192.168.4.0/24"), {{"192.168.4.5", true}})).get();
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.message.contains(QLatin1String("newer version")))
        << qPrintable(outcome.message);
    EXPECT_TRUE(outcome.message.contains(QLatin1String("never written")))
        << qPrintable(outcome.message);
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM scan"), store),
              QStringLiteral("1"));
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM host"), store),
              QStringLiteral("1"));
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT version FROM schema_version"), store),
              QString::number(kSchemaVersion + 1));
}

// A server that goes away is told as out of reach; once it is back, the
// same connection object saves again.
TEST_F(ServerTest, ServerOutOfReachIsToldAndTheNextSaveConnectsAgain) {
    const QString url = FreshServerStore();
    Database db(url);
    const auto save = [&db](const char* address) {
        ScanRecord scan = Scan(QStringLiteral("192.168.5.0/24"), {{address, true}});
        return db.Save(scan);
    };
    ASSERT_FALSE(save("192.168.5.1"));
    server_->Stop();
    const Fault down = save("192.168.5.2");
    EXPECT_EQ(down.kind, FaultKind::Unreachable) << qPrintable(down.text);
    EXPECT_TRUE(FaultMessage(down, url).contains(QLatin1String("could not be reached")));
    ASSERT_TRUE(server_->Start());
    const Fault back = save("192.168.5.3");
    EXPECT_FALSE(back) << qPrintable(back.text);
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM scan"), DatabaseOf(url)),
              QStringLiteral("2"));
}

TEST_F(ServerTest, FaultsOfTheAddressAndTheServerAreToldApart) {
    const struct {
        QString url;
        FaultKind kind;
        const char* said;
    } cases[] = {
        {QStringLiteral("postgresql://vantor:secret@127.0.0.1:%1/history").arg(server_->Port()),
         FaultKind::Other, "password in the history address is refused"},
        // Nothing listens there in the test's own network.
        {QStringLiteral("postgresql://vantor@127.0.0.1:%1/history").arg(server_->Port() + 1),
         FaultKind::Unreachable, "could not be reached"},
        {server_->Url(QStringLiteral("nosuchstore")), FaultKind::Other, "nosuchstore"},
        {QStringLiteral("postgresql://127.0.0.1:%1/").arg(server_->Port()), FaultKind::Other,
         "names no database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.url));
        Database db(c.url);
        Fault fault;
        db.List(&fault);
        EXPECT_EQ(fault.kind, c.kind) << qPrintable(fault.text);
        const QString said = FaultMessage(fault, db.Path());
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << qPrintable(said);
        EXPECT_FALSE(said.contains(QLatin1String("secret"))) << qPrintable(said);
    }
}

// Two sites saving the same targets into one server: each compares with its
// own scans alone, keeps its own devices, and is listed by its name.
TEST_F(ServerTest, TwoSitesScansAreListedBySiteAndNeverComparedAcross) {
    const QString url = FreshServerStore();
    const QString targets = QStringLiteral("192.168.8.0/24");
    const auto save = [&](const char* site, const char* address, const char* mac) {
        Saver saver(url, QString::fromLatin1(site));
        return saver.Save(Scan(targets, {{address, true, "", mac}})).get();
    };
    const SaveOutcome north = save("north", "192.168.8.1", "00-16-3E-00-08-01");
    const SaveOutcome south = save("south", "192.168.8.2", "00-16-3E-00-08-02");
    const SaveOutcome northAgain = save("north", "192.168.8.1", "00-16-3E-00-08-01");
    for (const SaveOutcome* outcome : {&north, &south, &northAgain}) {
        ASSERT_TRUE(outcome->saved) << qPrintable(outcome->message);
    }
    EXPECT_FALSE(south.changes.hasBaseline);
    ASSERT_TRUE(northAgain.changes.hasBaseline);
    EXPECT_EQ(northAgain.changes.baselineId, north.scanId);

    Database db(url);
    const struct {
        QString site;
        std::vector<qint64> ids;
        QString deviceKey;
    } cases[] = {{QStringLiteral("north"),
                  {northAgain.scanId, north.scanId},
                  QStringLiteral("00-16-3E-00-08-01")},
                 {QStringLiteral("south"), {south.scanId}, QStringLiteral("00-16-3E-00-08-02")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.site));
        Fault fault;
        std::vector<qint64> listed;
        for (const ScanSummary& scan : db.List(&fault, c.site)) {
            EXPECT_EQ(scan.site, c.site);
            listed.push_back(scan.id);
        }
        ASSERT_FALSE(fault) << qPrintable(fault.text);
        EXPECT_EQ(listed, c.ids);
        db.SetSite(c.site);
        DeviceIndex devices;
        ASSERT_FALSE(db.Devices(&devices));
        EXPECT_EQ(devices.keys(), QStringList{c.deviceKey});
    }
    Fault fault;
    EXPECT_EQ(db.List(&fault).size(), 3U);
}

}  // namespace
}  // namespace vantor::history
