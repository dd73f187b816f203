#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <algorithm>

#include "app/ResultModel.h"
#include "engine/CellTexts.h"
#include "engine/IpAddress.h"
#include "settings/Global.h"

namespace vantor::app {
namespace {

QStringList Addresses(const ResultModel& model) {
    QStringList out;
    for (int row = 0; row < model.RowCount(); ++row) {
        out << model.RowAddress(row);
    }
    return out;
}

QStringList Cells(const ResultModel& model, int column) {
    QStringList out;
    for (int row = 0; row < model.RowCount(); ++row) {
        out << model.GetCell(row, column);
    }
    return out;
}

void AddRows(ResultModel& model, const QStringList& addresses) {
    for (const QString& address : addresses) {
        model.AddResultRow(address, engine::kMarkReplied);
    }
}

TEST(ResultModel, ColumnsHaveFixedCaptionsAndWidths) {
    const struct {
        const char* caption;
        int width;
    } expected[] = {{"IP Address", 110}, {"WorkGroup Name", 110}, {"Host Name", 100},
                    {"User", 75},        {"MAC Address", 120},    {"Port", 100},
                    {"Vendor", 150},     {"Label", 100},          {"Kind", 120},
                    {"Model", 150}};
    static_assert(std::size(expected) == engine::kColumnCount);
    ResultModel model;
    ASSERT_EQ(model.columnCount(), engine::kColumnCount);
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                  QString::fromLatin1(expected[column].caption));
        EXPECT_EQ(ResultModel::ColumnWidth(column), expected[column].width);
    }
}

TEST(ResultModel, RowsStartWithEmptyCellsAndKeepWhatIsWritten) {
    ResultModel model;
    EXPECT_EQ(model.AddResultRow("10.0.0.1", engine::kMarkNoReply), 0);
    EXPECT_EQ(model.AddResultRow("10.0.0.2", engine::kMarkReplied), 1);
    EXPECT_EQ(model.RowCount(), 2);
    for (int column = 1; column < engine::kColumnCount; ++column) {
        EXPECT_TRUE(model.GetCell(1, column).isEmpty());
    }
    model.SetCell(1, engine::kColumnPort, "80,443");
    model.SetRowMark(0, engine::kMarkReplied);
    EXPECT_EQ(model.GetCell(1, engine::kColumnPort), "80,443");
    EXPECT_EQ(model.RowMark(0), engine::kMarkReplied);
    EXPECT_EQ(model.RowMark(1), engine::kMarkReplied);
    EXPECT_EQ(model.RowAddress(1), "10.0.0.2");
}

TEST(ResultModel, RowsAndColumnsThatDoNotExistAreHarmless) {
    ResultModel model;
    model.AddResultRow("10.0.0.1", engine::kMarkReplied);
    model.SetCell(5, engine::kColumnHostName, "late");
    model.SetCell(0, engine::kColumnAddress, "not a cell");
    model.SetCell(0, engine::kColumnCount, "not a cell");
    model.SetRowMark(-1, engine::kMarkReplied);
    EXPECT_EQ(model.RowAddress(0), "10.0.0.1");
    EXPECT_TRUE(model.RowAddress(3).isEmpty());
    EXPECT_EQ(model.RowMark(3), engine::kMarkNoReply);
    EXPECT_TRUE(model.GetCell(0, engine::kColumnCount).isEmpty());
    EXPECT_TRUE(model.GetCell(-1, engine::kColumnUser).isEmpty());
    EXPECT_EQ(Cells(model, engine::kColumnHostName), QStringList{""});
}

TEST(ResultModel, AddressColumnSortsNumericallyAndTogglesOnRepeatedClicks) {
    ResultModel model;
    AddRows(model, {"10.0.0.10", "10.0.0.9", "9.255.0.1", "10.0.1.0"});
    const QStringList ascending{"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.1.0"};
    const QStringList descending{"10.0.1.0", "10.0.0.10", "10.0.0.9", "9.255.0.1"};

    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(Addresses(model), ascending);
    EXPECT_EQ(model.HeaderImage(engine::kColumnAddress), 0);
    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(Addresses(model), descending);
    EXPECT_EQ(model.HeaderImage(engine::kColumnAddress), 1);
    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(Addresses(model), ascending);
    EXPECT_EQ(model.SortDirection(engine::kColumnAddress), kSortAscending);
}

TEST(ResultModel, AddressColumnSortsByNumberWithTextThatIsNoAddressFirst) {
    const struct {
        QStringList rows;
        QStringList sorted;
    } cases[] = {
        {{"10.0.0.10", "10.0.0.9", "9.255.0.1", "10.0.1.0"},
         {"9.255.0.1", "10.0.0.9", "10.0.0.10", "10.0.1.0"}},
        {{"10.0.0.1", "printer", "1.2.3.400", "1.0.0.1"},
         {"printer", "1.2.3.400", "1.0.0.1", "10.0.0.1"}},
        {{"192.168.1.20", "192.168.1.3", "192.168.10.1", "192.168.2.100"},
         {"192.168.1.3", "192.168.1.20", "192.168.2.100", "192.168.10.1"}},
    };
    for (const auto& c : cases) {
        ResultModel model;
        AddRows(model, c.rows);
        model.SortResultsByColumn(engine::kColumnAddress);
        EXPECT_EQ(Addresses(model), c.sorted) << c.rows.join(' ').toStdString();
    }
}

TEST(ResultModel, AddressOrderIsThatOfThePaddedSortForm) {
    const QStringList odd{"10.0.0.1",   "010.0.0.1", " 10.0.0.2 ",      "10.0.0.1.7", "1.2",
                          "0x0A.0.0.1", "10.0.0.-1", "10.0.0.256",      "",           "10.0.0",
                          "1.2.3.0004", "host",      "255.255.255.255", "9.9.9.9",    "1..3.4"};
    QStringList expected = odd;
    std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return engine::IPSortKey(a) < engine::IPSortKey(b);
    });
    ResultModel model;
    AddRows(model, odd);
    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(Addresses(model), expected);
}

TEST(ResultModel, ReturningToAColumnKeepsItsDirectionAndMovesTheHeaderImage) {
    ResultModel model;
    AddRows(model, {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    const QStringList hosts{"beta", "alpha", "gamma"};
    const QStringList users{"x", "z", "y"};
    for (int row = 0; row < 3; ++row) {
        model.SetCell(row, engine::kColumnHostName, hosts[row]);
        model.SetCell(row, engine::kColumnUser, users[row]);
    }

    model.SortResultsByColumn(engine::kColumnHostName);
    model.SortResultsByColumn(engine::kColumnHostName);  // descending now
    EXPECT_EQ(Cells(model, engine::kColumnHostName), (QStringList{"gamma", "beta", "alpha"}));

    model.SortResultsByColumn(engine::kColumnUser);
    EXPECT_EQ(Cells(model, engine::kColumnUser), (QStringList{"x", "y", "z"}));
    EXPECT_EQ(model.HeaderImage(engine::kColumnHostName), kNoHeaderImage);
    EXPECT_EQ(model.HeaderImage(engine::kColumnUser), 0);

    model.SortResultsByColumn(engine::kColumnHostName);
    EXPECT_EQ(Cells(model, engine::kColumnHostName), (QStringList{"gamma", "beta", "alpha"}));
    EXPECT_EQ(model.SortDirection(engine::kColumnHostName), kSortDescending);
    EXPECT_EQ(model.HeaderImage(engine::kColumnHostName), 1);
    EXPECT_EQ(model.HeaderImage(engine::kColumnUser), kNoHeaderImage);
    EXPECT_EQ(model.SortColumn(), engine::kColumnHostName);
}

class CellSortInLocale : public testing::TestWithParam<QLocale::Language> {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(GetParam())); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

INSTANTIATE_TEST_SUITE_P(Locales, CellSortInLocale,
                         testing::Values(QLocale::C, QLocale::English, QLocale::German));

TEST_P(CellSortInLocale, ComparesWithoutCaseAndKeepsEqualRowsInOrder) {
    ResultModel model;
    AddRows(model, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"});
    const QStringList names{"alpha", "B", "ALPHA", "a", "Alpha"};
    for (int row = 0; row < names.size(); ++row) {
        model.SetCell(row, engine::kColumnHostName, names[row]);
    }
    model.SortResultsByColumn(engine::kColumnHostName);
    EXPECT_EQ(Cells(model, engine::kColumnHostName),
              (QStringList{"a", "alpha", "ALPHA", "Alpha", "B"}));
    model.SortResultsByColumn(engine::kColumnHostName);
    EXPECT_EQ(Cells(model, engine::kColumnHostName),
              (QStringList{"B", "alpha", "ALPHA", "Alpha", "a"}));
}

TEST(ResultModel, ResetSortStateMakesTheNextAddressClickAscending) {
    ResultModel model;
    AddRows(model, {"10.0.0.2", "10.0.0.1"});
    model.SortResultsByColumn(engine::kColumnAddress);
    model.SortResultsByColumn(engine::kColumnUser);
    model.SortResultsByColumn(engine::kColumnUser);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);

    model.ResetSortState();
    EXPECT_EQ(header.count(), 1);
    EXPECT_EQ(model.SortColumn(), engine::kColumnAddress);
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_EQ(model.SortDirection(column), kSortNone);
        EXPECT_EQ(model.HeaderImage(column), kNoHeaderImage);
        EXPECT_EQ(model.headerData(column, Qt::Horizontal, ResultModel::kHeaderImageRole).toInt(),
                  kNoHeaderImage);
    }
    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(Addresses(model), (QStringList{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(
        model.headerData(engine::kColumnAddress, Qt::Horizontal, ResultModel::kHeaderImageRole), 0);
}

TEST(ResultModel, FindResultRowGivesTheFirstOfDuplicatesThroughSortsRemovalsAndAdds) {
    ResultModel model;
    AddRows(model, {"10.0.0.5", "10.0.0.7", "10.0.0.5", "10.0.0.1"});
    model.SetCell(0, engine::kColumnHostName, "first");
    model.SetCell(2, engine::kColumnHostName, "second");
    EXPECT_EQ(model.FindResultRow("10.0.0.5"), 0);
    EXPECT_EQ(model.FindResultRow("10.0.0.50"), -1);
    EXPECT_EQ(model.FindResultRow("10.0.0."), -1);

    // Descending by host name puts "second" above "first".
    model.SortResultsByColumn(engine::kColumnHostName);
    model.SortResultsByColumn(engine::kColumnHostName);
    int found = model.FindResultRow("10.0.0.5");
    EXPECT_EQ(model.GetCell(found, engine::kColumnHostName), "second");
    EXPECT_EQ(model.RowAddress(model.FindResultRow("10.0.0.1")), "10.0.0.1");

    model.RemoveRow(found);
    found = model.FindResultRow("10.0.0.5");
    EXPECT_EQ(model.GetCell(found, engine::kColumnHostName), "first");

    const int added = model.AddResultRow("10.0.0.9", engine::kMarkNoReply);
    EXPECT_EQ(model.FindResultRow("10.0.0.9"), added);
    model.AddResultRow("10.0.0.5", engine::kMarkNoReply);
    EXPECT_EQ(model.FindResultRow("10.0.0.5"), found);

    model.RemoveAll();
    EXPECT_EQ(model.FindResultRow("10.0.0.5"), -1);
    EXPECT_EQ(model.AddResultRow("10.0.0.5", engine::kMarkNoReply), 0);
    EXPECT_EQ(model.FindResultRow("10.0.0.5"), 0);
}

TEST(ResultModel, FindResultRowIsExactAndCaseSensitive) {
    ResultModel model;
    AddRows(model, {"Host-A", " 10.0.0.1"});
    EXPECT_EQ(model.FindResultRow("Host-A"), 0);
    EXPECT_EQ(model.FindResultRow("host-a"), -1);
    EXPECT_EQ(model.FindResultRow("10.0.0.1"), -1);
    EXPECT_EQ(model.FindResultRow(" 10.0.0.1"), 1);
}

TEST(ResultModel, BlankCellsKeepsAddressesMarksAndLookups) {
    ResultModel model;
    model.AddResultRow("10.0.0.2", engine::kMarkReplied);
    model.AddResultRow("10.0.0.1", engine::kMarkNoReply);
    for (int column = 1; column < engine::kColumnCount; ++column) {
        model.SetCell(0, column, "x");
        model.SetCell(1, column, "y");
    }
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.BlankCells();
    for (int column = 1; column < engine::kColumnCount; ++column) {
        EXPECT_EQ(Cells(model, column), (QStringList{"", ""}));
    }
    EXPECT_EQ(Addresses(model), (QStringList{"10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(model.RowMark(0), engine::kMarkReplied);
    EXPECT_EQ(model.FindResultRow("10.0.0.1"), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
}

TEST(ResultModel, RemoveRowKeepsTheOthersInOrder) {
    ResultModel model;
    AddRows(model, {"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    model.RemoveRow(1);
    model.RemoveRow(7);
    EXPECT_EQ(Addresses(model), (QStringList{"10.0.0.1", "10.0.0.3"}));
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(ResultModel, ABurstOfAddsReachesViewsAsOneInsert) {
    ResultModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(model.AddResultRow(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                                     engine::kMarkReplied),
                  i);
    }
    EXPECT_EQ(model.RowCount(), 1000);
    EXPECT_EQ(model.FindResultRow("10.0.3.231"), 999);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model.rowCount(), 0);

    ASSERT_TRUE(inserted.wait(1000));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 999);
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.data(model.index(999, 0), Qt::DisplayRole).toString(), "10.0.3.231");
}

TEST(ResultModel, ChangesToUnannouncedRowsWaitForTheirAnnouncement) {
    ResultModel model;
    model.AddResultRow("10.0.0.1", engine::kMarkNoReply);
    model.FlushPendingRows();
    const int pending = model.AddResultRow("10.0.0.2", engine::kMarkNoReply);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.SetRowMark(pending, engine::kMarkReplied);
    model.SetCell(pending, engine::kColumnHostName, "later");
    EXPECT_EQ(changed.count(), 0);
    model.SetCell(0, engine::kColumnHostName, "now");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(0, engine::kColumnHostName));

    model.FlushPendingRows();
    EXPECT_EQ(model.data(model.index(pending, engine::kColumnHostName), Qt::DisplayRole), "later");
    EXPECT_EQ(model.data(model.index(pending, 0), ResultModel::kMarkRole), engine::kMarkReplied);
}

TEST(ResultModel, SortAnnouncesPendingRowsFirstAndMovesPersistentIndexes) {
    ResultModel model;
    AddRows(model, {"10.0.0.3", "10.0.0.1"});
    model.FlushPendingRows();
    const QPersistentModelIndex tracked(model.index(0, engine::kColumnHostName));
    model.AddResultRow("10.0.0.2", engine::kMarkReplied);

    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(Addresses(model), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(tracked.row(), 2);
    EXPECT_EQ(tracked.column(), engine::kColumnHostName);
}

}  // namespace
}  // namespace vantor::app

namespace vantor::app {
namespace {

engine::DeviceEvidence Announced(const QStringList& services, const QString& txtModel = {}) {
    engine::DeviceEvidence evidence;
    evidence.services = services;
    evidence.txtModel = txtModel;
    evidence.txtModelService = txtModel.isEmpty() ? QString() : QStringLiteral("_ipp._tcp");
    return evidence;
}

// Device kinds identified, as by default; a test that switches it off puts it back.
class ResultModelKinds : public ::testing::Test {
protected:
    void SetUp() override { settings::OptionsSetting.IdentifyKinds = true; }
    void TearDown() override { settings::OptionsSetting.IdentifyKinds = true; }
};

// The host-information pass and the reading of ports each deliver a part:
// lists join without repeats, an empty field keeps what an earlier part gave.
TEST_F(ResultModelKinds, EvidenceInPartsIsMergedIntoKindAndModel) {
    ResultModel model;
    model.AddResultRow("10.0.0.7", engine::kMarkReplied);
    model.FlushPendingRows();
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    engine::DeviceEvidence first = Announced({"_ipp._tcp"}, "Brother HL-L2350DW series");
    first.http.append({80, "Brother HL-L2350DW", {}, {}});
    model.SetRowEvidence(0, first);
    engine::DeviceEvidence second = Announced({"_http._tcp", "_ipp._tcp"});
    second.upnp.modelName = "HL-L2350DW";
    second.http.append({80, {}, "debut/1.30", {}});
    second.http.append({443, {}, {}, "BRN3C2AF4"});
    model.SetRowEvidence(0, second);

    const engine::DeviceEvidence kept = model.RowEvidence(0);
    EXPECT_EQ(kept.services, (QStringList{"_http._tcp", "_ipp._tcp"}));
    EXPECT_EQ(kept.txtModel, "Brother HL-L2350DW series");
    EXPECT_EQ(kept.txtModelService, "_ipp._tcp");
    EXPECT_EQ(kept.upnp.modelName, "HL-L2350DW");
    ASSERT_EQ(kept.http.size(), 2);
    EXPECT_EQ(kept.http[0].title, "Brother HL-L2350DW");
    EXPECT_EQ(kept.http[0].server, "debut/1.30");
    EXPECT_EQ(kept.http[1].tlsSubject, "BRN3C2AF4");

    EXPECT_EQ(model.GetCell(0, engine::kColumnKind), "Printer");
    EXPECT_EQ(model.GetCell(0, engine::kColumnModel), "Brother HL-L2350DW series");
    EXPECT_EQ(model.index(0, engine::kColumnKind).data().toString(), "Printer");
    EXPECT_TRUE(model.index(0, engine::kColumnKind)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .startsWith("Printer: announces _ipp._tcp"));
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().column(), engine::kColumnKind);
    EXPECT_EQ(changed[0][1].toModelIndex().column(), engine::kColumnModel);
}

// The vendor arrives at the end of the host-information pass, after the
// services: the kind follows whichever comes last.
TEST_F(ResultModelKinds, KindFollowsCellsThatArriveAfterTheEvidence) {
    ResultModel model;
    model.AddResultRow("10.0.0.8", engine::kMarkReplied);
    model.SetRowEvidence(0, Announced({"_ssh._tcp", "_smb._tcp"}));
    EXPECT_EQ(model.GetCell(0, engine::kColumnKind), "Computer");
    model.SetCell(0, engine::kColumnVendor, "Synology Incorporated");
    EXPECT_EQ(model.GetCell(0, engine::kColumnKind), "NAS or storage");
    // A row whose cells tell nothing is identified as unknown.
    model.AddResultRow("10.0.0.9", engine::kMarkArpOnly);
    model.SetCell(1, engine::kColumnWorkGroup, engine::kNotAvailableText);
    EXPECT_EQ(model.GetCell(1, engine::kColumnKind), "Unknown");
    EXPECT_TRUE(model.GetCell(1, engine::kColumnModel).isEmpty());
}

TEST_F(ResultModelKinds, NoKindWhileSwitchedOffNorForRowsThatDidNotReply) {
    ResultModel model;
    model.AddResultRow("10.0.0.1", engine::kMarkNoReply);
    model.SetRowEvidence(0, Announced({"_ipp._tcp"}));
    model.SetCell(0, engine::kColumnWorkGroup, engine::kNoReplyText);
    EXPECT_TRUE(model.GetCell(0, engine::kColumnKind).isEmpty());

    settings::OptionsSetting.IdentifyKinds = false;
    model.AddResultRow("10.0.0.2", engine::kMarkReplied);
    model.SetRowEvidence(1, Announced({"_ipp._tcp"}, "LaserJet"));
    model.SetCell(1, engine::kColumnVendor, "Seiko Epson Corporation");
    EXPECT_TRUE(model.GetCell(1, engine::kColumnKind).isEmpty());
    EXPECT_TRUE(model.GetCell(1, engine::kColumnModel).isEmpty());
}

// A new scan of the same list starts without the old evidence; a rescan's
// evidence replaces the row's instead of joining it.
TEST_F(ResultModelKinds, BlankingClearsAndReplacingReplacesTheEvidence) {
    ResultModel model;
    model.AddResultRow("10.0.0.3", engine::kMarkReplied);
    model.SetRowEvidence(0, Announced({"_googlecast._tcp"}));
    model.ReplaceRowEvidence(0, Announced({"_workstation._tcp"}));
    EXPECT_EQ(model.RowEvidence(0).services, QStringList{"_workstation._tcp"});
    EXPECT_EQ(model.GetCell(0, engine::kColumnKind), "Computer");
    model.BlankCells();
    EXPECT_TRUE(model.RowEvidence(0).IsEmpty());
    EXPECT_TRUE(model.GetCell(0, engine::kColumnKind).isEmpty());
    EXPECT_TRUE(model.RowEvidence(7).IsEmpty());
}

}  // namespace
}  // namespace vantor::app
