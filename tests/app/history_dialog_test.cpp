// View, "Scan History…": four scans of one target set saved through the real
// history code into a fresh data folder, listed with their counts, sorted by
// value, one opened read-only in the window's list and exported, two
// compared, one deleted with its rows. Real window, real dialog, offscreen.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <initializer_list>

#include "app/HistoryListModel.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/WindowHistory.h"
#include "app/ui/HistoryDialog.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ResultView.h"
#include "helpers/MainWindowFixture.h"
#include "helpers/RowMenu.h"
#include "history/Location.h"
#include "history/Saver.h"
#include "settings/Global.h"
#include "support/FreshDataHome.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"
#include "widgets/RIPEdit.h"

namespace vantor::app {
namespace {

using history::ScanRecord;
using window_test::Child;
using List = HistoryListModel;

struct Host {
    int lastOctet;
    bool answered;
    const char* name = "";
};

const QDateTime kFirstStart(QDate(2026, 1, 2), QTime(3, 0), Qt::UTC);

// A scan of 10.0.0.1-10.0.0.254 started `minute` minutes after the first.
ScanRecord MakeScan(int minute, std::initializer_list<Host> hosts, bool partial = false) {
    ScanRecord scan;
    scan.startedAt = kFirstStart.addSecs(60 * minute);
    scan.endedAt = scan.startedAt.addSecs(2);
    scan.partial = partial;
    scan.targets = QStringLiteral("10.0.0.1-10.0.0.254");
    scan.targetKey = QStringLiteral("lab");
    scan.settings = QStringLiteral("{}");
    scan.source = QStringLiteral("window");
    for (const Host& line : hosts) {
        history::SavedHost host;
        host.address = 0x0A000000u + static_cast<std::uint32_t>(line.lastOctet);
        host.answered = line.answered;
        host.answer = line.answered ? history::kAnswerEcho : history::kAnswerNone;
        host.hostName = QString::fromLatin1(line.name);
        host.workgroup = line.answered ? QStringLiteral("LAB") : QString();
        scan.hosts.push_back(host);
    }
    return scan;
}

// Answering .1 and .3 to .11: ten hosts.
ScanRecord TenAliveScan(int minute) {
    ScanRecord scan = MakeScan(minute, {{1, true, "alpha2"}});
    for (int octet = 3; octet <= 11; ++octet) {
        history::SavedHost host;
        host.address = 0x0A000000u + static_cast<std::uint32_t>(octet);
        host.answered = true;
        host.answer = history::kAnswerEcho;
        scan.hosts.push_back(host);
    }
    return scan;
}

// Read straight from the file, beside the program's own connection.
int CountOf(const char* statement, qint64 id) {
    const QString name = QStringLiteral("check");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(history::DefaultDatabasePath());
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QString::fromLatin1(statement));
            query.bindValue(0, id);
            if (query.exec() && query.next()) {
                count = query.value(0).toInt();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

class HistoryDialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QString path = dir_.filePath(QStringLiteral("options.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Options]\r\nOnly Scan IP=1\r\nShow Dead Host=0\r\nScan Port=0\r\n");
        file.close();
        settings::OverrideSettingsFilePath(path);

        history::Saver saver(history::DefaultDatabasePath());
        // A: .1 and .2 answer. B: .2 gone, .3 new, .1 renamed. C: ten alive.
        // D: stopped, nine alive.
        ScanRecord scans[] = {
            MakeScan(0, {{1, true, "alpha"}, {2, true, "beta"}, {3, false}}),
            MakeScan(1, {{1, true, "alpha2"}, {2, false}, {3, true, "gamma"}}),
            TenAliveScan(2),
            TenAliveScan(3),
        };
        scans[3].partial = true;
        scans[3].hosts.pop_back();
        for (ScanRecord& scan : scans) {
            const history::SaveOutcome outcome = saver.Save(std::move(scan)).get();
            ASSERT_TRUE(outcome.saved) << qPrintable(outcome.message);
            ids_.push_back(outcome.scanId);
        }
    }
    void TearDown() override { settings::OverrideSettingsFilePath({}); }

    // The window with its history dialog open and listing.
    std::unique_ptr<TfrmMain> OpenDialog() {
        auto window = std::make_unique<TfrmMain>([] { return QStringLiteral("192.168.5.77"); });
        Child<QAction>(*window, "aScanHistory")->trigger();
        dialog_ = Child<HistoryDialog>(*window, "HistoryDialog");
        list_ = Child<QTableView>(*dialog_, "scanList");
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 4; }, 5000));
        return window;
    }

    QString Cell(int row, int column) const {
        return list_->model()->index(row, column).data().toString();
    }
    qint64 IdAt(int row) const {
        return list_->model()->index(row, 0).data(List::kIdRole).toLongLong();
    }
    int RowOf(qint64 id) const {
        for (int row = 0; row < list_->model()->rowCount(); ++row) {
            if (IdAt(row) == id) {
                return row;
            }
        }
        return -1;
    }
    void Select(std::initializer_list<qint64> ids) {
        list_->clearSelection();
        for (const qint64 id : ids) {
            list_->selectionModel()->select(
                list_->model()->index(RowOf(id), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    void Click(const char* button) { Child<QPushButton>(*dialog_, button)->click(); }

    // The saved scans, read through the window's own history thread after
    // everything queued there before.
    static std::vector<history::ScanSummary> Saved(TfrmMain& window) {
        std::promise<std::vector<history::ScanSummary>> listed;
        window.History().Saver().Post([&listed](history::Database& db) {
            history::Fault fault;
            listed.set_value(db.List(&fault));
        });
        return listed.get_future().get();
    }

    test::FreshDataHome home_;
    QTemporaryDir dir_;
    std::vector<qint64> ids_;  // A, B, C, D
    HistoryDialog* dialog_ = nullptr;
    QTableView* list_ = nullptr;
};

TEST_F(HistoryDialogTest, ListsSavedScansWithTheirCounts) {
    const auto window = OpenDialog();
    struct Expected {
        qint64 id;
        const char* started;  // UTC
        const char* alive;
        const char* added;
        const char* gone;
        const char* partial;
    };
    // Newest first; A had nothing to compare with, D was stopped (nothing gone).
    const Expected expected[] = {
        {ids_[3], "03:03", "9", "0", "0", "stopped"},
        {ids_[2], "03:02", "10", "8", "0", ""},
        {ids_[1], "03:01", "2", "1", "1", ""},
        {ids_[0], "03:00", "2", "", "", ""},
    };
    for (int row = 0; row < 4; ++row) {
        const Expected& e = expected[row];
        SCOPED_TRACE(row);
        EXPECT_EQ(IdAt(row), e.id);
        const QString started = QDateTime::fromString(Cell(row, List::kColumnStarted),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    .toUTC()
                                    .toString(QStringLiteral("HH:mm"));
        EXPECT_EQ(started, QLatin1String(e.started));
        EXPECT_EQ(Cell(row, List::kColumnTargets), QStringLiteral("10.0.0.1-10.0.0.254"));
        EXPECT_EQ(Cell(row, List::kColumnAlive), QLatin1String(e.alive));
        EXPECT_EQ(Cell(row, List::kColumnNew), QLatin1String(e.added));
        EXPECT_EQ(Cell(row, List::kColumnGone), QLatin1String(e.gone));
        EXPECT_EQ(Cell(row, List::kColumnStopped), QLatin1String(e.partial));
    }
    EXPECT_EQ(Child<QLabel>(*dialog_, "historyStatus")->text(), QStringLiteral("4 saved scans."));
}

// A scan of another site beside the four of this one: the Site column names
// each scan's, and the site filter shows one site's scans or all.
TEST_F(HistoryDialogTest, SiteColumnAndFilterShowOneSiteOrAll) {
    {
        history::Saver far(history::DefaultDatabasePath(), QStringLiteral("far away"));
        ASSERT_TRUE(far.Save(MakeScan(9, {{1, true}})).get().saved);
    }
    const auto window = std::make_unique<TfrmMain>([] { return QStringLiteral("192.168.5.77"); });
    Child<QAction>(*window, "aScanHistory")->trigger();
    dialog_ = Child<HistoryDialog>(*window, "HistoryDialog");
    list_ = Child<QTableView>(*dialog_, "scanList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 5; }, 5000));
    const auto sitesShown = [&] {
        QStringList sites;
        for (int row = 0; row < list_->model()->rowCount(); ++row) {
            sites << Cell(row, List::kColumnSite);
        }
        return sites;
    };
    const QString here = QSysInfo::machineHostName();
    EXPECT_EQ(sitesShown(), QStringList({QStringLiteral("far away"), here, here, here, here}));
    auto* filter = Child<QComboBox>(*dialog_, "siteFilter");
    const int far = filter->findText(QStringLiteral("far away"));
    ASSERT_GT(far, 0);
    filter->setCurrentIndex(far);
    EXPECT_EQ(sitesShown(), QStringList{QStringLiteral("far away")});
    filter->setCurrentIndex(filter->findText(here));
    EXPECT_EQ(sitesShown(), QStringList({here, here, here, here}));
    filter->setCurrentIndex(0);
    EXPECT_EQ(list_->model()->rowCount(), 5);
}

// A damaged history found when the dialog lists it: the notice that it was
// moved aside stays beside the empty list's count.
TEST_F(HistoryDialogTest, DamagedHistoryMovedAsideIsTold) {
    QFile junk(history::DefaultDatabasePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(8192, '\x5a'));
    junk.close();
    const auto window = std::make_unique<TfrmMain>([] { return QStringLiteral("192.168.5.77"); });
    Child<QAction>(*window, "aScanHistory")->trigger();
    const auto* status =
        Child<QLabel>(*Child<HistoryDialog>(*window, "HistoryDialog"), "historyStatus");
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text().contains("No scan is saved."); }, 5000))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains("was damaged; it was moved to"))
        << status->text().toStdString();
}

TEST_F(HistoryDialogTest, NumberColumnsSortByValue) {
    const auto window = OpenDialog();
    const auto column = [&](int which) {
        QStringList cells;
        for (int row = 0; row < list_->model()->rowCount(); ++row) {
            cells << Cell(row, which);
        }
        return cells;
    };
    list_->sortByColumn(List::kColumnAlive, Qt::AscendingOrder);
    EXPECT_EQ(column(List::kColumnAlive), QStringList({"2", "2", "9", "10"}));
    list_->sortByColumn(List::kColumnAlive, Qt::DescendingOrder);
    EXPECT_EQ(column(List::kColumnAlive), QStringList({"10", "9", "2", "2"}));
    // No count (a first scan) sorts below every count.
    list_->sortByColumn(List::kColumnNew, Qt::AscendingOrder);
    EXPECT_EQ(column(List::kColumnNew), QStringList({"", "0", "1", "8"}));
    list_->sortByColumn(List::kColumnStarted, Qt::AscendingOrder);
    EXPECT_EQ(IdAt(0), ids_[0]);
    EXPECT_EQ(IdAt(3), ids_[3]);
}

TEST_F(HistoryDialogTest, OpenShowsSavedRowsReadOnlyAndSavesNothing) {
    const auto window = OpenDialog();
    ResultModel& rows = window->Results();
    Select({ids_[1]});
    Click("bOpenScan");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.RowCount() == 3; }, 5000));
    EXPECT_FALSE(window->Controller().IsRunning());
    struct Row {
        const char* address;
        int mark;
        const char* name;
    };
    const Row expected[] = {{"10.0.0.1", engine::kMarkReplied, "alpha2"},
                            {"10.0.0.2", engine::kMarkNoReply, ""},
                            {"10.0.0.3", engine::kMarkReplied, "gamma"}};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(rows.RowAddress(row), QLatin1String(expected[row].address));
        EXPECT_EQ(rows.RowMark(row), expected[row].mark);
        EXPECT_EQ(rows.GetCell(row, engine::kColumnHostName), QLatin1String(expected[row].name));
    }
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("read-only")));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("10.0.0.1-10.0.0.254")));
    EXPECT_EQ(Saved(*window).size(), 4U);
    // The dialog steps aside for the scan it opened.
    EXPECT_FALSE(dialog_->isVisible());

    // Nothing edits the rows of a saved scan, in list mode either.
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(true);
    window->ResultList().SelectResultRow(1);
    for (const char* name : {"aRemoveItem", "miRemoveAllItems", "aAddNewIP"}) {
        EXPECT_FALSE(Child<QAction>(*window, name)->isEnabled()) << name;
    }
    EXPECT_FALSE(Child<QPushButton>(*window, "bAddNewIP")->isEnabled());
    EXPECT_FALSE(window_test::TriggerRowMenu(window->ResultList(), 0, "rescanHost"));
    QTest::keyClick(&window->ResultList(), Qt::Key_Delete);
    EXPECT_EQ(rows.RowCount(), 3);
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(false);

    // Exported with the saved scan's range, not the window's.
    const QString path = dir_.filePath(QStringLiteral("saved.txt"));
    test::ModalDriver driver;
    driver.ThenChooseFile(path);
    Child<QAction>(*window, "miExport")->trigger();
    ASSERT_TRUE(driver.Done());
    QFile exported(path);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(exported.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Scanned IP 10.0.0.1 - 10.0.0.254\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("alpha2")));

    // The next scan returns to normal, and is saved.
    window->findChild<widgets::TRIPEdit*>(QStringLiteral("reStartIP"))->setIPString("127.0.0.1");
    window->findChild<widgets::TRIPEdit*>(QStringLiteral("reEndIP"))->setIPString("127.0.0.1");
    QSignalSpy saved(&window->History(), &WindowHistory::saveDone);
    window->Controller().bStartScanClick();
    EXPECT_EQ(window->windowTitle(), kProductName);
    EXPECT_TRUE(Child<QAction>(*window, "miRemoveAllItems")->isEnabled());
    Child<QAction>(*window, "aScanHistory")->trigger();
    ASSERT_TRUE(saved.wait(20000));
    EXPECT_EQ(Saved(*window).size(), 5U);
    // The open dialog lists it, and keeps the scan selected there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 5; }, 5000));
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data(List::kIdRole).toLongLong(), ids_[1]);
}

TEST_F(HistoryDialogTest, CompareShowsNewGoneAndChangedHosts) {
    const auto window = OpenDialog();
    Select({ids_[1], ids_[0]});  // later first: the order picked does not matter
    Click("bCompareScans");
    auto* changes = Child<QTableView>(*dialog_, "changeList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes->model()->rowCount() == 3; }, 5000));
    EXPECT_TRUE(changes->isVisible());
    QStringList lines;
    for (int row = 0; row < 3; ++row) {
        QStringList cells;
        for (int column = 0; column < changes->model()->columnCount(); ++column) {
            cells << changes->model()->index(row, column).data().toString();
        }
        lines << cells.join(QLatin1Char('|'));
    }
    EXPECT_EQ(lines, QStringList({"new|10.0.0.3|gamma||", "gone|10.0.0.2|beta||",
                                  "name changed|10.0.0.1|alpha2||alpha"}));
    EXPECT_TRUE(Child<QLabel>(*dialog_, "compareTitle")
                    ->text()
                    .endsWith(QStringLiteral(": 1 new, 1 gone, 1 changed")));
}

TEST_F(HistoryDialogTest, DeleteAsksThenRemovesTheScanAndItsRows) {
    const auto window = OpenDialog();
    Select({ids_[1]});
    test::ModalDriver driver;
    driver.ThenAnswer(QMessageBox::No);
    Click("bDeleteScans");
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(Saved(*window).size(), 4U);

    driver.ThenAnswer(QMessageBox::Yes);
    Click("bDeleteScans");
    ASSERT_TRUE(driver.Done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 3; }, 5000))
        << qPrintable(Child<QLabel>(*dialog_, "historyStatus")->text());
    EXPECT_EQ(RowOf(ids_[1]), -1);
    EXPECT_EQ(driver.messages, QStringList({"Delete the selected saved scan and its rows?",
                                            "Delete the selected saved scan and its rows?"}));
    // C compared with B; it is now compared with A: .3 to .11 new, .2 gone.
    EXPECT_EQ(Cell(RowOf(ids_[2]), List::kColumnNew), QStringLiteral("9"));
    EXPECT_EQ(Cell(RowOf(ids_[2]), List::kColumnGone), QStringLiteral("1"));

    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM scan WHERE id = ?", ids_[1]), 0);
    EXPECT_EQ(window->windowTitle(), kProductName);
    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM host WHERE scan_id = ?", ids_[1]), 0);
    EXPECT_EQ(CountOf("SELECT COUNT(*) FROM host WHERE scan_id <> ?", ids_[1]), 3 + 10 + 9);
}

// The window's title names the saved scan it shows even once it is deleted.
TEST_F(HistoryDialogTest, DeletingTheShownScanRetitlesTheWindow) {
    const auto window = OpenDialog();
    Select({ids_[0]});
    Click("bOpenScan");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Results().RowCount() == 3; }, 5000));
    ASSERT_FALSE(window->windowTitle().contains(QStringLiteral("deleted")));
    Child<QAction>(*window, "aScanHistory")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 4; }, 5000));
    test::ModalDriver driver;
    driver.ThenAnswer(QMessageBox::Yes);
    Select({ids_[1]});
    Click("bDeleteScans");
    ASSERT_TRUE(driver.Done());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list_->model()->rowCount() == 3; }, 5000));
    EXPECT_FALSE(window->windowTitle().contains(QStringLiteral("deleted")));
    driver.ThenAnswer(QMessageBox::Yes);
    Select({ids_[0]});
    Click("bDeleteScans");
    ASSERT_TRUE(driver.Done());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->windowTitle().contains(QStringLiteral("deleted")); }, 5000));
    EXPECT_TRUE(window->windowTitle().endsWith(
        QStringLiteral("10.0.0.1-10.0.0.254 (read-only, deleted from the history)")))
        << qPrintable(window->windowTitle());
    EXPECT_EQ(window->Results().RowCount(), 3);
}

// The keyboard: Delete asks to delete the selected scan, Enter opens it,
// Escape closes the dialog.
TEST_F(HistoryDialogTest, DeleteEnterAndEscapeKeys) {
    const auto window = OpenDialog();
    Select({ids_[1]});
    list_->setFocus();
    test::ModalDriver driver;
    driver.ThenAnswer(QMessageBox::No);
    QTest::keyClick(list_, Qt::Key_Delete);
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.messages, QStringList({"Delete the selected saved scan and its rows?"}));
    QTest::keyClick(list_, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Results().RowCount() == 3; }, 5000));
    EXPECT_FALSE(dialog_->isVisible());
    Child<QAction>(*window, "aScanHistory")->trigger();
    ASSERT_TRUE(dialog_->isVisible());
    QTest::keyClick(list_, Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
}

}  // namespace
}  // namespace vantor::app
