// Device kinds in the window: the Kind and Model columns follow the option,
// a row given evidence shows its kind with the icon theme's picture (none
// where the theme has none) and its model.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include "app/ResultModel.h"
#include "app/ui/ResultView.h"
#include "helpers/MainWindowFixture.h"
#include "settings/Global.h"
#include "support/ModalDriver.h"

namespace vantor::app {
namespace {

// A small icon theme of the test's own with a printer and nothing else, in
// place of the desktop's for the test's life.
class PrinterOnlyTheme {
public:
    PrinterOnlyTheme()
        : searchPaths_(QIcon::themeSearchPaths()),
          fallbackPaths_(QIcon::fallbackSearchPaths()),
          name_(QIcon::themeName()),
          fallbackName_(QIcon::fallbackThemeName()) {
        const QString root = dir_.filePath(QStringLiteral("kinds-test"));
        QDir().mkpath(root + QStringLiteral("/16x16/devices"));
        QFile index(root + QStringLiteral("/index.theme"));
        EXPECT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=kinds-test\nDirectories=16x16/devices\n\n"
            "[16x16/devices]\nSize=16\nContext=Devices\nType=Fixed\n");
        index.close();
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::darkBlue);
        EXPECT_TRUE(picture.save(root + QStringLiteral("/16x16/devices/printer.png")));
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QStringLiteral("kinds-test"));
        QIcon::setThemeName(QStringLiteral("kinds-test"));
    }
    ~PrinterOnlyTheme() {
        QIcon::setThemeSearchPaths(searchPaths_);
        QIcon::setFallbackSearchPaths(fallbackPaths_);
        QIcon::setFallbackThemeName(fallbackName_);
        QIcon::setThemeName(name_);
    }

private:
    QTemporaryDir dir_;
    QStringList searchPaths_;
    QStringList fallbackPaths_;
    QString name_;
    QString fallbackName_;
};

engine::DeviceEvidence Announcing(const QString& service, const QString& txtModel = {}) {
    engine::DeviceEvidence evidence;
    evidence.services = {service};
    evidence.txtModel = txtModel;
    evidence.txtModelService = service;
    return evidence;
}

TEST(DeviceKindsView, RowGivenEvidenceShowsKindIconAndModel) {
    settings::OptionsSetting.IdentifyKinds = true;
    const PrinterOnlyTheme theme;
    ResultModel model;
    model.AddResultRow("10.0.0.1", engine::kMarkReplied);
    model.AddResultRow("10.0.0.2", engine::kMarkReplied);
    model.FlushPendingRows();
    ResultView view(&model);
    model.SetRowEvidence(0, Announcing("_ipp._tcp", "EPSON ET-2850 Series"));
    model.SetRowEvidence(1, Announcing("_axis-video._tcp"));

    const QAbstractItemModel* shown = view.model();
    const QModelIndex printer = shown->index(0, engine::kColumnKind);
    EXPECT_EQ(printer.data().toString(), "Printer");
    EXPECT_EQ(shown->index(0, engine::kColumnModel).data().toString(), "EPSON ET-2850 Series");
    const QIcon icon = printer.data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.name(), "printer");
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::darkBlue));
    EXPECT_TRUE(printer.data(Qt::ToolTipRole).toString().contains("announces _ipp._tcp"));

    // The theme has no camera: the kind is shown as text alone.
    const QModelIndex camera = shown->index(1, engine::kColumnKind);
    EXPECT_EQ(camera.data().toString(), "Camera");
    EXPECT_FALSE(camera.data(Qt::DecorationRole).isValid());
    EXPECT_TRUE(shown->index(1, engine::kColumnModel).data().toString().isEmpty());
}

TEST(DeviceKindsView, KindAndModelColumnsHideAndShow) {
    ResultModel model;
    ResultView view(&model);
    ASSERT_EQ(model.headerData(engine::kColumnKind, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Kind");
    ASSERT_EQ(model.headerData(engine::kColumnModel, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Model");
    view.ShowKindColumns(false);
    EXPECT_TRUE(view.isColumnHidden(engine::kColumnKind));
    EXPECT_TRUE(view.isColumnHidden(engine::kColumnModel));
    view.ShowKindColumns(true);
    EXPECT_FALSE(view.isColumnHidden(engine::kColumnKind));
    EXPECT_FALSE(view.isColumnHidden(engine::kColumnModel));
    EXPECT_FALSE(view.isColumnHidden(engine::kColumnVendor));
}

// The window shows the columns as its settings file says, and as the option
// is changed.
class KindColumnsWindowTest : public window_test::MainWindow,
                              public testing::WithParamInterface<bool> {};

TEST_P(KindColumnsWindowTest, ColumnsFollowTheOption) {
    const bool on = GetParam();
    WriteSettings(on ? QByteArray("[Options]\r\n")
                     : QByteArray("[Options]\r\nIdentify Device Kinds=0\r\n"));
    const std::unique_ptr<TfrmMain> window = Open();
    auto* list = window_test::Child<QTableView>(*window, "lvMain");
    EXPECT_EQ(list->isColumnHidden(engine::kColumnKind), !on);
    EXPECT_EQ(list->isColumnHidden(engine::kColumnModel), !on);

    // The box on the Options dialog's second tab turns them the other way.
    test::ModalDriver driver;
    driver.Then([on](QWidget* dialog) {
        auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("cbIdentifyKinds"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), on);
        box->setChecked(!on);
        dialog->findChild<QPushButton*>(QStringLiteral("bOK"))->click();
    });
    window_test::Action(*window, "miOptions")->trigger();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(list->isColumnHidden(engine::kColumnKind), on);
    EXPECT_EQ(list->isColumnHidden(engine::kColumnModel), on);
    EXPECT_EQ(bool(settings::OptionsSetting.IdentifyKinds), !on);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, KindColumnsWindowTest, testing::Bool());

}  // namespace
}  // namespace vantor::app
