// The window's side of host identification: the Vendor column, the third
// picture with its tooltip and accessible text, and the text export that
// keeps its six columns.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>

#include "app/Export.h"
#include "app/ResultModel.h"
#include "app/ui/ResultView.h"

using vantor::app::ResultModel;
using vantor::app::ResultView;
namespace engine = vantor::engine;

namespace {

TEST(IdentifyViewTest, VendorColumnSortsAsTextAndHidesWithTheOption) {
    ResultModel model;
    model.AddResultRow("10.0.0.1", engine::kMarkReplied);
    model.AddResultRow("10.0.0.2", engine::kMarkReplied);
    model.AddResultRow("10.0.0.3", engine::kMarkReplied);
    model.SetCell(0, engine::kColumnVendor, "vmware, Inc.");
    model.SetCell(1, engine::kColumnVendor, "Apple, Inc.");
    model.SetCell(2, engine::kColumnVendor, "Locally administered");
    ASSERT_EQ(model.headerData(engine::kColumnVendor, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Vendor");
    model.SortResultsByColumn(engine::kColumnVendor);
    EXPECT_EQ(model.RowAddress(0), "10.0.0.2");
    EXPECT_EQ(model.RowAddress(1), "10.0.0.3");
    EXPECT_EQ(model.RowAddress(2), "10.0.0.1");

    ResultView view(&model);
    view.ShowVendorColumn(false);
    EXPECT_TRUE(view.isColumnHidden(engine::kColumnVendor));
    view.ShowVendorColumn(true);
    EXPECT_FALSE(view.isColumnHidden(engine::kColumnVendor));
    EXPECT_FALSE(view.isColumnHidden(engine::kColumnPort));
}

TEST(IdentifyViewTest, EachPictureHasItsOwnLookTooltipAndAccessibleText) {
    ResultModel model;
    const int marks[] = {engine::kMarkNoReply, engine::kMarkReplied, engine::kMarkArpOnly};
    const char* texts[] = {"No reply", "Replied to ping", "Answers ARP only"};
    for (const int mark : marks) {
        model.AddResultRow(QStringLiteral("10.0.0.%1").arg(mark + 1), mark);
    }
    model.FlushPendingRows();
    ResultView view(&model);
    QAbstractItemModel* shown = view.model();
    ASSERT_EQ(shown->rowCount(), 3);
    QList<QImage> images;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex cell = shown->index(row, engine::kColumnAddress);
        EXPECT_EQ(shown->data(cell, Qt::ToolTipRole).toString(), texts[row]);
        EXPECT_EQ(shown->data(cell, Qt::AccessibleDescriptionRole).toString(), texts[row]);
        images << shown->data(cell, Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        EXPECT_FALSE(images.back().isNull());
        EXPECT_FALSE(
            shown->data(shown->index(row, engine::kColumnHostName), Qt::ToolTipRole).isValid());
    }
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
    EXPECT_NE(images[0], images[2]);
}

// The vendor is no column of the text export and takes no part in its width.
TEST(IdentifyViewTest, TextExportKeepsItsSixColumns) {
    ResultModel model;
    model.AddResultRow("10.0.0.1", engine::kMarkReplied);
    model.SetCell(0, engine::kColumnVendor, QString(40, QLatin1Char('V')));
    EXPECT_EQ(vantor::app::ExportFieldWidth(model), 20);
    const QStringList lines =
        vantor::app::BuildExportText(model, "10.0.0.1", "10.0.0.1").split("\r\n");
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines[5].size(), 120);
    EXPECT_FALSE(lines[5].contains("Vendor"));
    EXPECT_EQ(lines[7], QStringLiteral("10.0.0.1").leftJustified(120));
}

}  // namespace
