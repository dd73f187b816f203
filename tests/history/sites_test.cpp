// Several sites in one history file: each scan records its site, compares
// with earlier scans of its own site alone, and each site keeps its own
// devices; the list is read for one site or all. A file of an earlier layout
// gives its scans and devices to the site that opens it first.

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>

#include "helpers/HistoryFixture.h"
#include "history/Database.h"
#include "history/Saver.h"
#include "history/Schema.h"

namespace vantor::history {
namespace {

using test::MakeScan;

const QString kNorth = QStringLiteral("north office");
const QString kSouth = QStringLiteral("south");

class SitesTest : public ::testing::Test {
protected:
    QString Path() const { return dir_.filePath(QStringLiteral("history.sqlite")); }

    SaveOutcome Save(const QString& site, ScanRecord scan) {
        Saver saver(Path(), site);
        return saver.Save(std::move(scan)).get();
    }

    QStringList DeviceKeys(const QString& site) {
        Database db(Path());
        db.SetSite(site);
        DeviceIndex devices;
        const Fault fault = db.Devices(&devices);
        EXPECT_FALSE(fault) << qPrintable(fault.text);
        QStringList keys = devices.keys();
        keys.sort();
        return keys;
    }

    QTemporaryDir dir_;
};

TEST_F(SitesTest, ScansOfTheSameTargetsFromTwoSitesNeverCompareWithEachOther) {
    const QString key = QStringLiteral("10.0.0.0/24");
    ASSERT_TRUE(Save(kNorth, MakeScan(key, {{"10.0.0.1", true}, {"10.0.0.2", true}})).saved);

    // The same targets from another site: nothing to compare with.
    const SaveOutcome south = Save(kSouth, MakeScan(key, {{"10.0.0.9", true}}));
    ASSERT_TRUE(south.saved) << qPrintable(south.message);
    EXPECT_FALSE(south.changes.hasBaseline);

    // North's second scan compares with north's first, not with south's
    // later one: .9 is not gone, .2 is.
    const SaveOutcome north = Save(kNorth, MakeScan(key, {{"10.0.0.1", true}, {"10.0.0.3", true}}));
    ASSERT_TRUE(north.changes.hasBaseline);
    ASSERT_EQ(north.changes.added.size(), 1u);
    EXPECT_EQ(north.changes.added[0].address, 0x0A000003u);
    ASSERT_EQ(north.changes.gone.size(), 1u);
    EXPECT_EQ(north.changes.gone[0].address, 0x0A000002u);

    EXPECT_EQ(DeviceKeys(kNorth), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(DeviceKeys(kSouth), QStringList{"10.0.0.9"});

    // A label is the labelling site's own.
    Database db(Path());
    db.SetSite(kSouth);
    ASSERT_FALSE(
        db.EditDevices({{QStringLiteral("10.0.0.1"), {QStringLiteral("south's"), {}, {}}}}));
    db.SetSite(kNorth);
    DeviceIndex northDevices;
    ASSERT_FALSE(db.Devices(&northDevices));
    EXPECT_TRUE(northDevices.value(QStringLiteral("10.0.0.1")).label.isEmpty());
}

TEST_F(SitesTest, ListIsOfOneSiteOrAllAndEachScanNamesItsSite) {
    ASSERT_TRUE(Save(kNorth, MakeScan(QStringLiteral("a"), {{"10.0.0.1", true}})).saved);
    ASSERT_TRUE(Save(kSouth, MakeScan(QStringLiteral("a"), {{"10.0.0.1", true}})).saved);
    ASSERT_TRUE(Save(kNorth, MakeScan(QStringLiteral("b"), {{"10.0.0.2", true}})).saved);
    Database db(Path());
    const struct {
        QString site;
        QStringList listed;  // newest first
    } cases[] = {
        {{}, {kNorth, kSouth, kNorth}},
        {kNorth, {kNorth, kNorth}},
        {kSouth, {kSouth}},
        {QStringLiteral("nowhere"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.site));
        Fault fault;
        QStringList listed;
        QSet<QString> uids;
        for (const ScanSummary& scan : db.List(&fault, c.site)) {
            listed << scan.site;
            uids.insert(scan.uid);
        }
        ASSERT_FALSE(fault) << qPrintable(fault.text);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(uids.size(), listed.size());
        EXPECT_FALSE(uids.contains(QString()));
    }
}

// The first layout's scans and devices go to the site that opens the file
// first, so its next scan compares with them and knows their devices.
TEST_F(SitesTest, EarlierLayoutBelongsToTheSiteThatOpensItFirst) {
    const QString fixture = qEnvironmentVariable("VANTOR_SOURCE_DIR") +
                            QStringLiteral("/tests/history/data/history-v1.sqlite");
    ASSERT_TRUE(QFile::copy(fixture, Path()));
    ASSERT_TRUE(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    Database db(Path());
    db.SetSite(kNorth);
    Fault fault;
    const auto scans = db.List(&fault);
    ASSERT_FALSE(fault) << qPrintable(fault.text);
    ASSERT_EQ(scans.size(), 2u);
    QSet<QString> uids;
    for (const ScanSummary& scan : scans) {
        EXPECT_EQ(scan.site, kNorth);
        EXPECT_FALSE(scan.unsent);
        uids.insert(scan.uid);
    }
    EXPECT_EQ(uids.size(), 2);
    EXPECT_FALSE(uids.contains(QString()));
    EXPECT_EQ(DeviceKeys(kNorth).size(), 3);
    EXPECT_TRUE(DeviceKeys(QSysInfo::machineHostName()).isEmpty());
    EXPECT_TRUE(db.Baseline(kNorth, scans.front().targetKey, 0, &fault).has_value());
    EXPECT_FALSE(db.Baseline(kSouth, scans.front().targetKey, 0, &fault).has_value());

    // The uid stays unique: the same one saved again is the same scan.
    ScanRecord again = MakeScan(scans.front().targetKey, {{"127.0.0.1", true}});
    again.uid = scans.front().uid;
    ASSERT_FALSE(db.Save(again));
    EXPECT_EQ(again.id, scans.front().id);
    EXPECT_EQ(db.List(&fault).size(), 2u);
}

// A history without a site of its own (the window's or a run's before
// --site) saves for this computer's name.
TEST_F(SitesTest, WithoutASiteScansAreThisComputers) {
    ASSERT_TRUE(Save({}, MakeScan(QStringLiteral("a"), {{"10.0.0.1", true}})).saved);
    Database db(Path());
    Fault fault;
    const auto scans = db.List(&fault);
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].site, QSysInfo::machineHostName());
}

}  // namespace
}  // namespace vantor::history
