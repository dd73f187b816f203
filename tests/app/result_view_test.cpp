#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "app/ResultModel.h"
#include "app/ui/ResultView.h"
#include "helpers/RowMenu.h"
#include "support/UrlCatcher.h"

namespace vantor::app {
namespace {

using vantor::test::UrlCatcher;

class ResultViewTest : public testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void Fill(const QStringList& addresses) {
        for (const QString& address : addresses) {
            model.AddResultRow(address, engine::kMarkReplied);
        }
        model.FlushPendingRows();
    }

    QStringList Addresses() const {
        QStringList out;
        for (int row = 0; row < model.RowCount(); ++row) {
            out << model.RowAddress(row);
        }
        return out;
    }

    void ClickHeader(int column) {
        QHeaderView* header = view.horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    QImage HeaderPicture(int column) const {
        const QVariant picture =
            view.model()->headerData(column, Qt::Horizontal, Qt::DecorationRole);
        return picture.isValid() ? picture.value<QIcon>().pixmap(16).toImage() : QImage();
    }

    ResultModel model;
    ResultView view{&model};
};

QImage PictureImage(int index) {
    return ResultView::Picture(index).pixmap(16).toImage();
}

TEST_F(ResultViewTest, IsAReadOnlyReportViewWithUniformRows) {
    EXPECT_FALSE(view.verticalHeader()->isVisible());
    EXPECT_EQ(view.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    // A click selects one row; Shift and Ctrl add more, to be copied at once.
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    // At least the design widths; wider where the view's font needs it.
    view.ShowLabelColumn(true);
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_GE(view.columnWidth(column), ResultModel::ColumnWidth(column)) << column;
    }
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_EQ(view.model()->headerData(column, Qt::Horizontal).toString(),
                  ResultModel::ColumnCaption(column));
    }
    // Wide enough for the longest address next to its picture.
    EXPECT_GE(view.columnWidth(engine::kColumnAddress),
              ResultModel::ColumnWidth(engine::kColumnAddress));
    model.AddResultRow("255.255.255.255", engine::kMarkReplied);
    model.FlushPendingRows();
    // No cell takes typing until the Label column shows.
    view.ShowLabelColumn(false);
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_FALSE(view.model()->flags(view.model()->index(0, column)) & Qt::ItemIsEditable);
    }
    const int initial = view.columnWidth(engine::kColumnAddress);
    view.AutoSizeColumns();
    EXPECT_LE(view.columnWidth(engine::kColumnAddress), initial);
    view.SetGridLines(false);
    EXPECT_FALSE(view.showGrid());
    view.SetGridLines(true);
    EXPECT_TRUE(view.showGrid());
}

TEST_F(ResultViewTest, AddressCellsShowTheReplyMarkPicture) {
    ASSERT_NE(PictureImage(0), PictureImage(1));
    model.AddResultRow("10.0.0.1", engine::kMarkNoReply);
    model.AddResultRow("10.0.0.2", engine::kMarkReplied);
    model.FlushPendingRows();
    const auto shown = [&](int row) {
        return view.model()
            ->index(row, 0)
            .data(Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16)
            .toImage();
    };
    EXPECT_EQ(shown(0), PictureImage(0));
    EXPECT_EQ(shown(1), PictureImage(1));
    EXPECT_FALSE(
        view.model()->index(1, engine::kColumnHostName).data(Qt::DecorationRole).isValid());
    model.SetRowMark(0, engine::kMarkReplied);
    EXPECT_EQ(shown(0), PictureImage(1));
}

TEST_F(ResultViewTest, HeaderClicksSortAndShowTheDirectionOnTheSortColumnOnly) {
    Fill({"10.0.0.10", "10.0.0.9", "10.0.0.1"});
    model.SetCell(0, engine::kColumnHostName, "b");
    ClickHeader(engine::kColumnAddress);
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.1", "10.0.0.9", "10.0.0.10"}));
    EXPECT_EQ(HeaderPicture(engine::kColumnAddress), PictureImage(0));
    ClickHeader(engine::kColumnAddress);
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.10", "10.0.0.9", "10.0.0.1"}));
    EXPECT_EQ(HeaderPicture(engine::kColumnAddress), PictureImage(1));
    ClickHeader(engine::kColumnHostName);
    EXPECT_TRUE(HeaderPicture(engine::kColumnAddress).isNull());
    EXPECT_EQ(HeaderPicture(engine::kColumnHostName), PictureImage(0));
    EXPECT_EQ(Addresses(), (QStringList{"10.0.0.9", "10.0.0.1", "10.0.0.10"}));
}

TEST_F(ResultViewTest, SelectionFollowsItsRowThroughASort) {
    Fill({"10.0.0.3", "10.0.0.1", "10.0.0.2"});
    view.SelectResultRow(0);
    model.SortResultsByColumn(engine::kColumnAddress);
    EXPECT_EQ(view.SelectedRow(), 2);
    EXPECT_EQ(model.RowAddress(view.SelectedRow()), "10.0.0.3");
}

// Several selected rows go together; the selection then takes the first
// one's place.
TEST_F(ResultViewTest, RemoveSelectedKeepsThePlaceOrMovesToTheNewLastRow) {
    const struct {
        int rows;
        QList<int> selected;
        int expectedSelection;
        QStringList remaining;
    } cases[] = {
        {3, {2}, 1, {"10.0.0.0", "10.0.0.1"}},    {3, {0}, 0, {"10.0.0.1", "10.0.0.2"}},
        {3, {1}, 1, {"10.0.0.0", "10.0.0.2"}},    {1, {0}, -1, {}},
        {4, {0, 2}, 0, {"10.0.0.1", "10.0.0.3"}}, {3, {1, 2}, 0, {"10.0.0.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, selected " << c.selected.size());
        model.RemoveAll();
        for (int i = 0; i < c.rows; ++i) {
            model.AddResultRow(QStringLiteral("10.0.0.%1").arg(i), engine::kMarkReplied);
        }
        model.FlushPendingRows();
        view.SelectResultRow(c.selected.first());
        for (const int row : c.selected) {
            view.selectionModel()->select(view.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        view.RemoveSelected();
        EXPECT_EQ(Addresses(), c.remaining);
        EXPECT_EQ(view.SelectedRow(), c.expectedSelection);
        EXPECT_EQ(view.HasSelection(), c.expectedSelection >= 0);
    }
}

TEST_F(ResultViewTest, CommandsNeedingARowDoNothingWithoutSelection) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("smb", &catcher, "Open");
    Fill({"10.0.0.1", "10.0.0.2"});
    ASSERT_FALSE(view.HasSelection());
    view.RemoveSelected();
    view.OpenSelectedHost();
    QDesktopServices::unsetUrlHandler("smb");
    EXPECT_EQ(model.RowCount(), 2);
    EXPECT_TRUE(catcher.opened.isEmpty());
}

TEST_F(ResultViewTest, SelectionStateIsSignalledAsItComesAndGoes) {
    Fill({"10.0.0.1", "10.0.0.2"});
    QSignalSpy state(&view, &ResultView::SelectionStateChanged);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(view.model()->index(1, 2)).center());
    ASSERT_EQ(state.count(), 1);
    EXPECT_TRUE(state[0][0].toBool());
    EXPECT_EQ(view.SelectedRow(), 1);

    view.RemoveAll();
    ASSERT_EQ(state.count(), 2);
    EXPECT_FALSE(state[1][0].toBool());
    EXPECT_EQ(model.RowCount(), 0);
}

TEST_F(ResultViewTest, OpenSelectedHostOpensTheNetworkFolderOfAUsableHost) {
    const struct {
        const char* address;
        const char* url;
    } cases[] = {
        {"10.0.0.5", "smb://10.0.0.5/"},
        {"fileserver", "smb://fileserver/"},
        {"evil/share?x", nullptr},
        {"a@b", nullptr},
        {"", nullptr},
    };
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("smb", &catcher, "Open");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        catcher.opened.clear();
        model.RemoveAll();
        Fill({c.address});
        view.SelectResultRow(0);
        view.OpenSelectedHost();
        if (c.url) {
            ASSERT_EQ(catcher.opened.size(), 1);
            EXPECT_EQ(catcher.opened[0].toString(), c.url);
        } else {
            EXPECT_TRUE(catcher.opened.isEmpty());
        }
    }
    QDesktopServices::unsetUrlHandler("smb");
}

TEST_F(ResultViewTest, AutoSizeFitsTheWidestCellTextAndTheCaption) {
    QList<int> initial;
    for (int column = 0; column < engine::kColumnCount; ++column) {
        initial << view.columnWidth(column);
    }
    view.AutoSizeColumns();
    for (int column = 0; column < engine::kColumnCount; ++column) {
        EXPECT_EQ(view.columnWidth(column), initial[column]);
    }

    Fill({"10.0.0.1", "10.0.0.2"});
    const QString longName = QStringLiteral("a-rather-long-host-name.example.internal");
    model.SetCell(1, engine::kColumnHostName, longName);
    model.SetCell(0, engine::kColumnMac, "x");
    model.SetCell(0, engine::kColumnWorkGroup, "LAB");
    view.AutoSizeColumns();
    const QFontMetrics metrics(view.font());
    EXPECT_GT(view.columnWidth(engine::kColumnHostName), metrics.horizontalAdvance(longName));
    EXPECT_LT(view.columnWidth(engine::kColumnHostName), metrics.horizontalAdvance(longName) + 40);
    // Short cells leave room for the whole caption and its sort picture.
    for (const int column : {engine::kColumnWorkGroup, engine::kColumnMac}) {
        const int caption = metrics.horizontalAdvance(ResultModel::ColumnCaption(column));
        EXPECT_GE(view.columnWidth(column), caption + 16) << column;
        EXPECT_LT(view.columnWidth(column), caption + 48) << column;
    }
    // The address column also holds the picture.
    EXPECT_GT(view.columnWidth(engine::kColumnAddress), metrics.horizontalAdvance("10.0.0.1") + 16);
}

// "Auto Size Columns" leaves every cell whole: each looks the same as it does
// in a column far wider than it needs, so nothing was elided. Texts whose
// whole-pixel widths tie ("N/S" before "N/A") must not hide a wider one.
TEST_F(ResultViewTest, AutoSizeShowsEveryCellWhole) {
    const QList<QStringList> rows = {
        {"127.0.0.1", "N/S", "N/S", "N/S", "N/S", "", "", "", "", ""},
        {"127.0.0.20", "N/A", "N/A", "N/A", "00-0C-29-12-34-56", "8080", "VMware, Inc.",
         "Printer, 2nd floor (Ann's)", "Router or network equipment", "Brother HL-L2350DW series"},
        {"127.0.0.3", "WORKGROUP", "il", "N/A", "N/A", "21,22", "Locally administered", "NAS",
         "Printer", "il"},
    };
    view.ShowLabelColumn(true);
    for (const QStringList& cells : rows) {
        const int row = model.AddResultRow(cells[0], engine::kMarkReplied);
        model.FlushPendingRows();
        for (int column = 1; column < engine::kColumnCount; ++column) {
            model.SetCell(row, column, cells[column]);
        }
    }
    for (const auto& [grid, pointSize] :
         {std::pair{true, 9}, {false, 9}, {true, 10}, {true, 11}, {false, 12}, {true, 13}}) {
        QFont font = view.font();
        font.setPointSize(pointSize);
        view.setFont(font);
        view.SetGridLines(grid);
        view.AutoSizeColumns();
        for (int column = 0; column < engine::kColumnCount; ++column) {
            const int width = view.columnWidth(column);
            QList<QImage> fitted;
            for (int row = 0; row < rows.size(); ++row) {
                fitted << view.viewport()
                              ->grab(view.visualRect(view.model()->index(row, column)))
                              .toImage();
            }
            view.setColumnWidth(column, width + 200);
            for (int row = 0; row < rows.size(); ++row) {
                const QRect cell(view.visualRect(view.model()->index(row, column)).topLeft(),
                                 fitted[row].size());
                EXPECT_EQ(view.viewport()->grab(cell).toImage(), fitted[row])
                    << rows[row][column].toStdString() << " grid " << grid << " size " << pointSize;
            }
            view.setColumnWidth(column, width);
        }
    }
}

// The row's menu, opened on a row, acts on that row.
class RowMenu : public ResultViewTest {
protected:
    void SetUp() override {
        ResultViewTest::SetUp();
        Fill({"10.0.0.1", "10.0.0.2"});
        const QStringList cells = {"LAB            ",   "alpha          ", "N/A",
                                   "00-0C-29-12-34-56", "22,443",          "",
                                   "Lab desk",          "Computer",        "ThinkPad X1"};
        for (int column = 1; column < engine::kColumnCount; ++column) {
            model.SetCell(1, column, cells[column - 1]);
        }
    }
    bool Trigger(int row, const char* name) { return window_test::TriggerRowMenu(view, row, name); }
};

TEST_F(RowMenu, CopiesTheAddressMacNameOrTheWholeRow) {
    const struct {
        int row;
        const char* name;
        bool enabled;
        const char* copied;
    } cases[] = {
        {1, "copyAddress", true, "10.0.0.2"},
        {1, "copyMac", true, "00-0C-29-12-34-56"},
        {1, "copyName", true, "alpha"},
        {1, "copyRow", true,
         "10.0.0.2\tLAB\talpha\tN/A\t00-0C-29-12-34-56\t22,443\t\tComputer\tThinkPad X1"},
        {0, "copyMac", false, ""},
        {0, "copyAddress", true, "10.0.0.1"},
    };
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText("before");
        EXPECT_EQ(Trigger(c.row, c.name), c.enabled) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  c.enabled ? QString::fromLatin1(c.copied) : "before")
            << c.name;
        EXPECT_EQ(view.SelectedRow(), c.row) << c.name;
    }
    // With the history kept, the label comes beside the host name, as shown.
    view.ShowLabelColumn(true);
    EXPECT_TRUE(Trigger(1, "copyRow"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "10.0.0.2\tLAB\talpha\tLab desk\tN/A\t00-0C-29-12-34-56\t22,443\t\tComputer\t"
              "ThinkPad X1");
}

// "Device..." asks for the row's device, only while the Label column shows.
TEST_F(RowMenu, DeviceEntryAsksForTheRowsDevice) {
    QSignalSpy asked(&view, &ResultView::deviceRequested);
    EXPECT_FALSE(Trigger(1, "device"));
    view.ShowLabelColumn(true);
    EXPECT_TRUE(Trigger(1, "device"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), 1);
}

// Shift and Ctrl clicks select several rows: each copy takes every selected
// row, one line a row in list order (rows without the text left out); a
// right click outside the selection selects its row alone.
TEST_F(RowMenu, CopiesSeveralSelectedRowsOneALine) {
    model.AddResultRow("10.0.0.3", engine::kMarkNoReply);
    model.FlushPendingRows();
    const auto click = [this](int row, Qt::KeyboardModifiers modifiers) {
        const QPoint at = view.visualRect(view.model()->index(row, 2)).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, at);
    };
    click(0, {});
    click(1, Qt::ShiftModifier);
    ASSERT_EQ(view.SelectedRows(), (QList<int>{0, 1}));
    const struct {
        int row;
        const char* name;
        const char* copied;
    } cases[] = {
        {1, "copyRow",
         "10.0.0.1\t\t\t\t\t\t\t\t\n10.0.0.2\tLAB\talpha\tN/A\t00-0C-29-12-34-56\t22,443\t\t"
         "Computer\tThinkPad X1"},
        {0, "copyAddress", "10.0.0.1\n10.0.0.2"},
        {0, "copyMac", "00-0C-29-12-34-56"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Trigger(c.row, c.name)) << c.name;
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(c.copied)) << c.name;
        EXPECT_EQ(view.SelectedRows(), (QList<int>{0, 1})) << c.name;
    }
    click(2, Qt::ControlModifier);
    EXPECT_TRUE(Trigger(0, "copyAddress"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10.0.0.1\n10.0.0.2\n10.0.0.3");

    click(2, {});
    click(0, Qt::ControlModifier);
    EXPECT_TRUE(Trigger(1, "copyAddress"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "10.0.0.2");
    EXPECT_EQ(view.SelectedRows(), QList<int>{1});
}

// A browser gets https where 443 is open; SSH needs 22 open and says when no
// terminal starts; nothing that fails to open fails silently.
TEST_F(RowMenu, OpensInABrowserOrOverSshAndTellsFailures) {
    QSignalSpy failed(&view, &ResultView::openFailed);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    EXPECT_TRUE(Trigger(1, "openBrowser"));
    EXPECT_TRUE(Trigger(0, "openBrowser"));
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    EXPECT_EQ(catcher.opened, (QList<QUrl>{QUrl("https://10.0.0.2/"), QUrl("http://10.0.0.1/")}));

    EXPECT_FALSE(Trigger(0, "openSsh"));
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toLocal8Bit());
    EXPECT_TRUE(Trigger(1, "openSsh"));
    qputenv("PATH", path);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().startsWith("Cannot open SSH to 10.0.0.2"));
}

// The texts for missing values say what they mean when pointed at.
TEST_F(ResultViewTest, MissingValueTextsExplainThemselves) {
    Fill({"10.0.0.1"});
    const struct {
        QString cell;
        const char* tip;
    } cases[] = {
        {"N/A", "N/A: the host answered"},
        {"N/S", "N/S: not asked"},
        {QString::fromUtf8("[\xE4\xB8\x8D\xE7\x9F\xA5]"), "The name server knows no name"},
        {"alpha", ""},
    };
    for (const auto& c : cases) {
        model.SetCell(0, engine::kColumnHostName, c.cell);
        const QString tip =
            view.model()->index(0, engine::kColumnHostName).data(Qt::ToolTipRole).toString();
        EXPECT_EQ(tip.isEmpty(), QString::fromLatin1(c.tip).isEmpty()) << c.tip;
        EXPECT_TRUE(tip.isEmpty() || tip.startsWith(QString::fromLatin1(c.tip))) << qPrintable(tip);
    }
}

TEST(ResultViewLifetime, CommandsAreHarmlessOnceTheModelIsGone) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("smb", &catcher, "Open");
    auto model = std::make_unique<ResultModel>();
    ResultView view(model.get());
    view.show();
    model->AddResultRow("10.0.0.1", engine::kMarkReplied);
    model->AddResultRow("10.0.0.2", engine::kMarkReplied);
    model->FlushPendingRows();
    view.SelectResultRow(1);
    model.reset();
    EXPECT_FALSE(view.HasSelection());
    EXPECT_EQ(view.model()->rowCount(), 0);
    view.RemoveSelected();
    view.RemoveAll();
    view.AutoSizeColumns();
    view.OpenSelectedHost();
    // Whatever the commands queued runs now, and the view paints itself whole.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.grab().isNull());
    QDesktopServices::unsetUrlHandler("smb");
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_EQ(view.Results(), nullptr);
}

TEST_F(ResultViewTest, ShownViewCatchesUpWithABurstOfRows) {
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 2000; ++i) {
        model.AddResultRow(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256),
                           engine::kMarkReplied);
    }
    EXPECT_EQ(view.model()->rowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.model()->rowCount() == 2000; }, 2000));
    EXPECT_EQ(inserted.count(), 1);
    view.scrollToBottom();
    EXPECT_EQ(view.rowAt(view.viewport()->height() - 2), view.model()->rowCount() - 1);
}

}  // namespace
}  // namespace vantor::app
