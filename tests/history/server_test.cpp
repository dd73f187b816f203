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
#include "history/Database.h"
#include "history/Saver.h"
#include "history/Schema.h"
#include "history/Snapshot.h"
#include "settings/Global.h"
#include "support/PostgresServer.h"
#include "support/QtPrinters.h"

namespace vantor::history {
namespace {

using test::HostLine;
using test::MakeScan;
using test::PostgresServer;

std::uint32_t Ip(const char* dotted) {
    return QHostAddress(QString::fromLatin1(dotted)).toIPv4Address();
}

ScanRecord Scan(const QString& targets, std::initializer_list<HostLine> hosts) {
    ScanRecord scan = MakeScan(targets, hosts);
    for (SavedHost& host : scan.hosts) {
        host.hwAddress = SavedHardwareAddress(host.mac);
    }
    return scan;
}

// One server for the program; each test has a database of its own.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<PostgresServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    // A new empty database on the server, by its address.
    static QString FreshServerStore() {
        static int count = 0;
        const QString name = QStringLiteral("store%1").arg(++count);
        server_->CreateDatabase(name);
        return server_->Url(name);
    }
    static QString DatabaseOf(const QString& url) { return url.section(QLatin1Char('/'), -1); }

    static inline std::unique_ptr<PostgresServer> server_;
};

bool SameHost(const SavedHost& a, const SavedHost& b) {
    return a.address == b.address && a.answered == b.answered && a.answer == b.answer &&
           a.workgroup == b.workgroup && a.hostName == b.hostName && a.user == b.user &&
           a.mac == b.mac && a.ports == b.ports && a.hwAddress == b.hwAddress &&
           a.vendor == b.vendor;
}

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

// Two programs of one site (the window and a command-line run) saving at
// once, each scan bringing devices that the other's adds at the same time:
// every scan is saved, and every device is there once with the names both
// gave it.
TEST_F(ServerTest, SavesOfOneSiteAtOnceAllLandWithEachDeviceOnce) {
    const QString url = FreshServerStore();
    constexpr int kRounds = 4;
    constexpr int kHosts = 2048;
    std::latch start(2);
    const auto saveRounds = [&](const QString& name, std::vector<SaveOutcome>* outcomes) {
        Saver saver(url, QStringLiteral("one-site"));
        start.arrive_and_wait();
        for (int round = 0; round < kRounds; ++round) {
            ScanRecord scan = MakeScan(QStringLiteral("192.168.%1.0/21").arg(round * 8), {});
            for (int i = 0; i < kHosts; ++i) {
                SavedHost host;
                host.address = Ip("192.168.0.0") + static_cast<std::uint32_t>(round * kHosts + i);
                host.answered = true;
                host.answer = kAnswerEcho;
                host.hostName = QStringLiteral("%1-%2").arg(name).arg(i);
                host.hwAddress = QStringLiteral("00-16-3E-%1-%2-%3")
                                     .arg(round, 2, 10, QLatin1Char('0'))
                                     .arg(i >> 8, 2, 16, QLatin1Char('0'))
                                     .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                                     .toUpper();
                scan.hosts.push_back(host);
            }
            outcomes->push_back(saver.Save(std::move(scan)).get());
        }
    };
    std::vector<SaveOutcome> first;
    std::vector<SaveOutcome> second;
    std::thread other(saveRounds, QStringLiteral("a"), &first);
    saveRounds(QStringLiteral("b"), &second);
    other.join();
    for (const auto* outcomes : {&first, &second}) {
        ASSERT_EQ(outcomes->size(), std::size_t{kRounds});
        for (const SaveOutcome& outcome : *outcomes) {
            EXPECT_TRUE(outcome.saved) << qPrintable(outcome.message);
        }
    }
    Database db(url);
    db.SetSite(QStringLiteral("one-site"));
    Fault fault;
    EXPECT_EQ(db.List(&fault).size(), std::size_t{2 * kRounds});
    DeviceIndex devices;
    ASSERT_FALSE(db.Devices(&devices));
    ASSERT_EQ(devices.size(), kRounds * kHosts);
    for (const Device& device : devices) {
        ASSERT_EQ(device.names.size(), 2) << qPrintable(device.key);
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

// Round of a /24 of 192.168.10: a third of it answers, which third turns
// with the round, each host under a hardware address of its own.
ScanRecord RoundOfSlashTwentyFour(int round) {
    ScanRecord scan = MakeScan(QStringLiteral("192.168.10.0/24"), {});
    for (std::uint32_t i = 0; i < 256; ++i) {
        SavedHost host;
        host.address = Ip("192.168.10.0") + i;
        host.answered = (i + static_cast<std::uint32_t>(round)) % 3 == 0;
        host.answer = host.answered ? kAnswerEcho : kAnswerNone;
        host.mac = QStringLiteral("00-16-3E-00-0A-%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        host.hwAddress = host.answered ? SavedHardwareAddress(host.mac) : QString();
        scan.hosts.push_back(host);
    }
    return scan;
}

// Two sites save scans of the same /24 as fast as they can for 30 s, each on
// a history thread and connection of its own: every scan is on the server
// once, whole and under its site, and each site lists its own.
TEST_F(ServerTest, TwoSitesSavingAtOnceForThirtySecondsLoseAndDoubleNothing) {
    const QString url = FreshServerStore();
    const QString store = DatabaseOf(url);
    const std::array<QString, 2> sites = {QStringLiteral("north"), QStringLiteral("south")};
    std::array<QStringList, 2> saved;  // uids in the order saved
    std::array<QStringList, 2> failures;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto saveUntil = [&](std::size_t site) {
        Saver saver(url, sites[site]);
        for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
            ScanRecord scan = RoundOfSlashTwentyFour(round);
            scan.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString uid = scan.uid;
            // Every scan kept: none goes as old.
            const SaveOutcome outcome =
                saver.Save(std::move(scan), settings::kMaxHistoryScans).get();
            (outcome.saved ? saved[site] : failures[site])
                << (outcome.saved ? uid : outcome.message);
        }
    };
    std::thread north(saveUntil, 0);
    std::thread south(saveUntil, 1);
    north.join();
    south.join();

    Database db(url);
    for (std::size_t site = 0; site < sites.size(); ++site) {
        SCOPED_TRACE(qPrintable(sites[site]));
        EXPECT_TRUE(failures[site].isEmpty()) << qPrintable(failures[site].join(QLatin1Char('\n')));
        ASSERT_FALSE(saved[site].isEmpty());
        EXPECT_EQ(server_->Sql(QStringLiteral("SELECT string_agg(uid, ',' ORDER BY id) FROM scan "
                                              "WHERE site = '%1'")
                                   .arg(sites[site]),
                               store),
                  saved[site].join(QLatin1Char(',')));
        Fault fault;
        QStringList listed;
        for (const ScanSummary& scan : db.List(&fault, sites[site])) {
            EXPECT_EQ(scan.site, sites[site]);
            EXPECT_EQ(scan.hostCount, 256);
            listed.prepend(scan.uid);
        }
        ASSERT_FALSE(fault) << qPrintable(fault.text);
        EXPECT_EQ(listed, saved[site]);
    }
    const qsizetype scans = saved[0].size() + saved[1].size();
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM scan"), store),
              QString::number(scans));
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM host"), store),
              QString::number(scans * 256));
    EXPECT_EQ(server_->Sql(QStringLiteral("SELECT count(*) FROM (SELECT scan_id FROM host GROUP "
                                          "BY scan_id HAVING count(*) <> 256) AS odd"),
                           store),
              QStringLiteral("0"));
}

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

}  // namespace
}  // namespace vantor::history
