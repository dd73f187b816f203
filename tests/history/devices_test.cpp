// The device inventory in real SQLite files: the step from the first layout,
// devices that move, come back or are new, hardware addresses that are not
// one device, and labels that outlive a save killed half-way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <array>

#include "helpers/HistoryFixture.h"
#include "history/Database.h"
#include "history/Saver.h"
#include "history/Schema.h"
#include "history/Snapshot.h"
#include "support/QtPrinters.h"

namespace vantor::history {
namespace {

using test::HostLine;
using test::MakeScan;

std::uint32_t Ip(const char* dotted) {
    return QHostAddress(QString::fromLatin1(dotted)).toIPv4Address();
}

// A scan whose hosts carry the hardware address of their MAC cell, as a
// real scan's do.
ScanRecord Scan(std::initializer_list<HostLine> hosts) {
    ScanRecord scan = MakeScan(QStringLiteral("lab"), hosts);
    for (SavedHost& host : scan.hosts) {
        host.hwAddress = SavedHardwareAddress(host.mac);
    }
    return scan;
}

class DevicesTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(QStringLiteral("history.sqlite")); }

    SaveOutcome Save(ScanRecord scan) {
        Saver saver(Path());
        return saver.Save(std::move(scan)).get();
    }

    DeviceIndex Devices() {
        Database db(Path());
        DeviceIndex devices;
        const Fault fault = db.Devices(&devices);
        EXPECT_FALSE(fault) << qPrintable(fault.text);
        return devices;
    }

    void Edit(const QString& target, const DeviceEdit& edit) {
        Database db(Path());
        const Fault fault = db.EditDevices({{target, edit}});
        ASSERT_FALSE(fault) << qPrintable(fault.text);
    }

    QTemporaryDir dir_;
};

TEST_F(DevicesTest, FileOfTheFirstLayoutKeepsEveryScanAndListsItsHostsAsDevices) {
    const QString fixture = qEnvironmentVariable("VANTOR_SOURCE_DIR") +
                            QStringLiteral("/tests/history/data/history-v1.sqlite");
    ASSERT_TRUE(QFile::copy(fixture, Path()));
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    {
        // 127.0.0.2 as a device with a hardware address that answered at
        // 127.0.0.9 in the later scan.
        QSqlDatabase raw =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("before"));
        raw.setDatabaseName(Path());
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "UPDATE host SET hw_address = '00-16-3e-00-00-02' WHERE address = 2130706434")));
        ASSERT_TRUE(query.exec(QStringLiteral(
            "UPDATE host SET address = 2130706441 WHERE address = 2130706434 AND scan_id = 2")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("before"));
    Database db(Path());
    Fault fault;
    const auto scans = db.List(&fault);
    ASSERT_FALSE(fault) << qPrintable(fault.text);
    ASSERT_EQ(scans.size(), 2u);
    const auto first = db.Load(scans.back().id, &fault);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->hosts.size(), 3u);
    EXPECT_EQ(first->hosts[0].hostName, QStringLiteral("localhost"));

    DeviceIndex devices;
    ASSERT_FALSE(db.Devices(&devices));
    ASSERT_EQ(devices.size(), 3);
    const Device& localhost = devices.value(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(localhost.address, Ip("127.0.0.1"));
    EXPECT_EQ(localhost.firstSeen, scans.back().startedAt);
    EXPECT_EQ(localhost.lastSeen, scans.front().startedAt);
    const Device& moved = devices.value(QStringLiteral("00-16-3E-00-00-02"));
    EXPECT_EQ(moved.address, Ip("127.0.0.9"));
    EXPECT_EQ(moved.firstSeen, scans.back().startedAt);
    EXPECT_EQ(moved.lastSeen, scans.front().startedAt);
    {
        QSqlDatabase raw =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v"));
        raw.setDatabaseName(Path());
        ASSERT_TRUE(raw.open());
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
        EXPECT_EQ(query.value(0).toInt(), kSchemaVersion);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v"));
}

// Four scans of the same targets; each row names the device that moved,
// came back or is new against the scan before.
TEST_F(DevicesTest, MovedBackAndNewDevicesFollowTheHardwareAddressAndKeepTheLabel) {
    ASSERT_TRUE(Save(Scan({{"10.0.0.5", true, "printer", "00-16-3E-00-00-05"},
                           {"10.0.0.6", true, "nas", "00-16-3E-00-00-06"},
                           {"10.0.0.7", true, "phone", "00-16-3E-00-00-07"}}))
                    .saved);
    Edit(QStringLiteral("10.0.0.5"), {QStringLiteral("Printer, 2nd floor \"A\""), {}, true});

    // The printer moved to .9, the phone left, a laptop came.
    SaveOutcome second = Save(Scan({{"10.0.0.9", true, "printer", "00-16-3E-00-00-05"},
                                    {"10.0.0.6", true, "nas", "00-16-3E-00-00-06"},
                                    {"10.0.0.8", true, "laptop", "00-16-3E-00-00-08"}}));
    ASSERT_TRUE(second.saved);
    ASSERT_EQ(second.changes.moved.size(), 1u);
    EXPECT_EQ(second.changes.moved[0].hwAddress, QStringLiteral("00-16-3E-00-00-05"));
    EXPECT_EQ(second.changes.moved[0].before.address, Ip("10.0.0.5"));
    EXPECT_EQ(second.changes.moved[0].now.address, Ip("10.0.0.9"));
    ASSERT_EQ(second.changes.added.size(), 1u);
    EXPECT_EQ(second.changes.added[0].address, Ip("10.0.0.8"));
    ASSERT_EQ(second.changes.gone.size(), 1u);
    EXPECT_EQ(second.changes.gone[0].address, Ip("10.0.0.7"));
    EXPECT_TRUE(second.changes.back.empty());

    // The phone comes back at another address than it ever had.
    SaveOutcome third = Save(Scan({{"10.0.0.9", true, "printer", "00-16-3E-00-00-05"},
                                   {"10.0.0.6", true, "nas", "00-16-3E-00-00-06"},
                                   {"10.0.0.8", true, "laptop", "00-16-3E-00-00-08"},
                                   {"10.0.0.20", true, "phone", "00-16-3E-00-00-07"}}));
    ASSERT_EQ(third.changes.back.size(), 1u);
    EXPECT_EQ(third.changes.back[0].address, Ip("10.0.0.20"));
    EXPECT_TRUE(third.changes.added.empty());
    EXPECT_TRUE(third.changes.moved.empty());

    const DeviceIndex devices = Devices();
    const Device printer = devices.value(QStringLiteral("00-16-3E-00-00-05"));
    EXPECT_EQ(printer.label, QStringLiteral("Printer, 2nd floor \"A\""));
    EXPECT_TRUE(printer.known);
    EXPECT_EQ(printer.address, Ip("10.0.0.9"));
    EXPECT_EQ(printer.names, QStringList{QStringLiteral("printer")});
    EXPECT_FALSE(devices.value(QStringLiteral("00-16-3E-00-00-07")).known);
    EXPECT_EQ(devices.size(), 4);
}

TEST_F(DevicesTest, HardwareAddressesThatAreNoOneDeviceAreKeyedByAddress) {
    // Five addresses behind one hardware address: a proxy-ARP block; four
    // behind another: one device with several addresses.
    ASSERT_TRUE(Save(Scan({{"10.0.0.1", true, "", "00-16-3E-AA-AA-AA"},
                           {"10.0.0.2", true, "", "00-16-3E-AA-AA-AA"},
                           {"10.0.0.3", true, "", "00-16-3E-AA-AA-AA"},
                           {"10.0.0.4", true, "", "00-16-3E-AA-AA-AA"},
                           {"10.0.0.5", true, "", "00-16-3E-AA-AA-AA"},
                           {"10.0.1.1", true, "", "00-16-3E-BB-BB-BB"},
                           {"10.0.1.2", true, "", "00-16-3E-BB-BB-BB"},
                           {"10.0.1.3", true, "", "00-16-3E-BB-BB-BB"},
                           {"10.0.1.4", true, "", "00-16-3E-BB-BB-BB"},
                           {"10.0.2.1", true, "", "06-11-22-33-44-55"},
                           {"10.0.2.2", true, "", "00-00-00-00-00-00"},
                           {"10.0.2.3", true, "", "01-00-5E-00-00-01"},
                           {"10.0.2.4", false, "", "00-16-3E-CC-CC-CC"}}))
                    .saved);
    const DeviceIndex devices = Devices();
    const struct {
        const char* key;
        const char* detailsSay;  // "" : no details
    } expected[] = {
        {"10.0.0.1", "proxy ARP"},           {"10.0.0.5", "proxy ARP"}, {"00-16-3E-BB-BB-BB", ""},
        {"06-11-22-33-44-55", "may change"}, {"10.0.2.2", ""},          {"10.0.2.3", ""},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        const auto device = devices.constFind(QString::fromLatin1(e.key));
        ASSERT_NE(device, devices.cend());
        if (*e.detailsSay == '\0') {
            EXPECT_TRUE(device->details.isEmpty()) << qPrintable(device->details);
        } else {
            EXPECT_TRUE(device->details.contains(QLatin1String(e.detailsSay)))
                << qPrintable(device->details);
        }
    }
    // 5 by address + 1 + 1 + 2 by address; the host that did not answer is none.
    EXPECT_EQ(devices.size(), 9);
}

// Every field of every kind of device after two saves: kept, merged or
// replaced exactly so, and what the user set never touched by a save.
TEST_F(DevicesTest, SavesBringEachDeviceUpToDateFieldByField) {
    const auto host = [](auto... cells) { return test::AnsweringHost(cells...); };
    ScanRecord first = MakeScan(QStringLiteral("lab"), {});
    first.hosts = {
        host("10.0.0.1", "alpha", "00-16-3E-00-00-01", "Xensource"), host("10.0.0.2", "beta", ""),
        host("10.0.0.3", "gamma", "00-16-3E-00-00-03", "Xensource"), host("10.0.0.4", "old", "")};
    const QDateTime t1 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QDateTime t2 = t1.addSecs(60);
    first.startedAt = t1;
    ASSERT_TRUE(Save(first).saved);
    Edit(QStringLiteral("00-16-3E-00-00-01"),
         {QStringLiteral("router"), QStringLiteral("n"), true});
    Edit(QStringLiteral("10.0.0.2"), {QStringLiteral("beta's"), {}, {}});
    // Named before any scan saw it: its first sighting comes with the next scan.
    Edit(QStringLiteral("00-16-3E-00-00-09"), {QStringLiteral("expected"), {}, {}});

    ScanRecord second = MakeScan(QStringLiteral("lab"), {});
    second.startedAt = t2;
    second.hosts = {
        // The router at two addresses: the last one is its address; both
        // names, each once, in the order seen; an empty vendor keeps the old.
        host("10.0.0.1", "alpha", "00-16-3E-00-00-01"),
        host("10.0.0.11", " alpha-2\t", "00-16-3E-00-00-01"),
        host("10.0.0.2", "\u00a0beta\u3000", "", "Acme"),  // trimmed: no second name
        host("10.0.0.3", "N/A", "00-16-3E-00-00-03", "N/A"),
        host("10.0.0.5", "[不知]", "00:16:3e:00:00:09"),  // another form of a key
        host("10.0.0.6", "", "not a hardware address"),
        host("10.0.0.7", "", "06-11-22-33-44-55"),
        host("10.0.1.1", "", "00-16-3E-AA-AA-AA"),
        host("10.0.1.2", "p", "00-16-3E-AA-AA-AA"),
        host("10.0.1.3", "", "00-16-3E-AA-AA-AA"),
        host("10.0.1.4", "", "00-16-3E-AA-AA-AA"),
        host("10.0.1.5", "", "00-16-3E-AA-AA-AA"),
    };
    second.hosts.push_back(host("10.0.0.8", "silent", "00-16-3E-00-00-08"));
    second.hosts.back().answered = false;
    ASSERT_TRUE(Save(second).saved);

    const QString proxy = QStringLiteral(
        "Hardware address 00-16-3E-AA-AA-AA answered for 5 addresses in one scan (proxy ARP or "
        "a router): kept by IP address.");
    const QString local = QStringLiteral(
        "Locally administered hardware address: it may change (randomized by the device).");
    struct Expected {
        const char* key;
        const char* hardware;
        const char* address;
        QDateTime firstSeen;
        QDateTime lastSeen;
        QStringList names;
        const char* vendor;
        QString details;
        const char* label;
        const char* notes;
        bool known;
    };
    const QStringList none;
    const std::vector<Expected> expected = {
        {"00-16-3E-00-00-01",
         "00-16-3E-00-00-01",
         "10.0.0.11",
         t1,
         t2,
         {QStringLiteral("alpha"), QStringLiteral("alpha-2")},
         "Xensource",
         {},
         "router",
         "n",
         true},
        {"10.0.0.2",
         "",
         "10.0.0.2",
         t1,
         t2,
         {QStringLiteral("beta")},
         "Acme",
         {},
         "beta's",
         "",
         false},
        {"00-16-3E-00-00-03",
         "00-16-3E-00-00-03",
         "10.0.0.3",
         t1,
         t2,
         {QStringLiteral("gamma")},
         "Xensource",
         {},
         "",
         "",
         false},
        {"10.0.0.4", "", "10.0.0.4", t1, t1, {QStringLiteral("old")}, "", {}, "", "", false},
        {"00-16-3E-00-00-09",
         "00-16-3E-00-00-09",
         "10.0.0.5",
         t2,
         t2,
         none,
         "",
         {},
         "expected",
         "",
         false},
        {"10.0.0.6", "", "10.0.0.6", t2, t2, none, "", {}, "", "", false},
        {"06-11-22-33-44-55", "06-11-22-33-44-55", "10.0.0.7", t2, t2, none, "", local, "", "",
         false},
        {"10.0.1.1", "", "10.0.1.1", t2, t2, none, "", proxy, "", "", false},
        {"10.0.1.2", "", "10.0.1.2", t2, t2, {QStringLiteral("p")}, "", proxy, "", "", false},
        {"10.0.1.5", "", "10.0.1.5", t2, t2, none, "", proxy, "", "", false},
    };
    const DeviceIndex devices = Devices();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const auto found = devices.constFind(QString::fromLatin1(e.key));
        ASSERT_NE(found, devices.cend());
        EXPECT_EQ(found->hwAddress, QString::fromLatin1(e.hardware));
        EXPECT_EQ(found->address, Ip(e.address));
        EXPECT_EQ(found->firstSeen, e.firstSeen);
        EXPECT_EQ(found->lastSeen, e.lastSeen);
        EXPECT_EQ(found->names, e.names);
        EXPECT_EQ(found->vendor, QString::fromUtf8(e.vendor));
        EXPECT_EQ(found->details, e.details);
        EXPECT_EQ(found->label, QString::fromUtf8(e.label));
        EXPECT_EQ(found->notes, QString::fromUtf8(e.notes));
        EXPECT_EQ(found->known, e.known);
    }
    // Four first-scan devices, .9 named, .6 and .7, five proxied; the silent host is none.
    EXPECT_EQ(devices.size(), 12);

    // A scan made before and saved after (one that waited to be sent) moves
    // no time back, also where it tells nothing new of a device.
    ScanRecord earlier = MakeScan(QStringLiteral("lab"), {});
    earlier.startedAt = t1.addSecs(-60);
    earlier.hosts = {host("10.0.0.3", "gamma", "00-16-3E-00-00-03", "Xensource")};
    ASSERT_TRUE(Save(earlier).saved);
    const Device gamma = Devices().value(QStringLiteral("00-16-3E-00-00-03"));
    EXPECT_EQ(gamma.firstSeen, t1);
    EXPECT_EQ(gamma.lastSeen, t2);
    // A new name is the only news of a device seen again at its address.
    ScanRecord later = MakeScan(QStringLiteral("lab"), {});
    later.startedAt = t2.addSecs(60);
    later.hosts = {host("10.0.0.2", "beta-2", "")};
    ASSERT_TRUE(Save(later).saved);
    const Device beta = Devices().value(QStringLiteral("10.0.0.2"));
    EXPECT_EQ(beta.names, QStringList({QStringLiteral("beta"), QStringLiteral("beta-2")}));
    EXPECT_EQ(beta.lastSeen, later.startedAt);
}

// Saves that complete keep every label; one killed with SIGKILL half-way
// loses that scan only, and the file opens and saves again.
TEST_F(DevicesTest, LabelsSurviveASaveKilledHalfWay) {
    ScanRecord large = test::LargeScan(QStringLiteral("lab"), 65536);
    for (SavedHost& host : large.hosts) {
        host.hwAddress = SavedHardwareAddress(host.mac);
    }
    ASSERT_TRUE(Save(large).saved);
    Edit(QStringLiteral("00-16-3E-00-00-01"), {QStringLiteral("first"), QStringLiteral("n"), true});
    Edit(QStringLiteral("10.0.0.3"), {QStringLiteral("third"), {}, {}});

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        Database db(Path());
        constexpr int kRounds = 50;  // far more than the kill leaves time for
        for (int round = 0; round < kRounds; ++round) {
            ScanRecord copy = large;
            (void)!::write(ready[1], "x", 1);
            db.Save(copy);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    // The second save starts once the first is committed; the kill lands
    // inside the second or a later one (each takes longer than the pause).
    std::array<char, 2> bytes{};
    for (char& byte : bytes) {
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    ::close(ready[0]);
    ::usleep(150 * 1000);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saves ended before the kill";

    const DeviceIndex devices = Devices();
    EXPECT_EQ(devices.size(), 65536);
    EXPECT_EQ(devices.value(QStringLiteral("00-16-3E-00-00-01")).label, QStringLiteral("first"));
    EXPECT_EQ(devices.value(QStringLiteral("00-16-3E-00-00-01")).notes, QStringLiteral("n"));
    EXPECT_EQ(devices.value(QStringLiteral("00-16-3E-00-00-02")).label, QStringLiteral("third"));
    EXPECT_TRUE(Save(Scan({{"10.0.0.1", true, "", "00-16-3E-00-00-00"}})).saved);
}

}  // namespace
}  // namespace vantor::history
