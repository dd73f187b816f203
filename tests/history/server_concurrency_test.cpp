// Saves that meet on one real PostgreSQL server: two programs of one site
// bringing new devices at once, and two sites saving as fast as they can
// for half a minute. Nothing is lost, doubled or mixed between sites.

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

}  // namespace
}  // namespace vantor::history
