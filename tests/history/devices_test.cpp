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
