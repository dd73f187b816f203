// The tool bar's pictures as the user sees them on a light and on a dark
// desktop: each button's icon holds enough pixels that stand out from the
// tool bar behind it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QToolBar>

#include "app/ChangeMarks.h"
#include "helpers/MainWindowFixture.h"

namespace vantor::app {
namespace {

using window_test::MainWindow;
using namespace window_test;

// Contrast a user interface part needs against what lies next to it.
constexpr double kPartContrast = 3.0;
// A greyed command is meant to look faint, yet still there.
constexpr double kGreyedContrast = 1.5;
// Enough of a 20-pixel picture to make out a shape.
constexpr int kShapePixels = 25;

QPalette DesktopPalette(const char* window, const char* ink, const char* base) {
    QPalette palette(QColor(QString::fromLatin1(window)));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        palette.setColor(role, QColor(QString::fromLatin1(ink)));
    }
    palette.setColor(QPalette::Base, QColor(QString::fromLatin1(base)));
    return palette;
}

// The pixels of the button that stand out from its corner, the tool bar's
// colour where the button draws nothing of its own.
int StandingOut(const QImage& image, double contrast) {
    const QColor background = image.pixelColor(1, 1);
    int pixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            pixels += ContrastRatio(image.pixelColor(x, y), background) >= contrast ? 1 : 0;
        }
    }
    return pixels;
}

TEST_F(MainWindow, ToolBarPicturesShowOnLightAndDarkToolBars) {
    const QPalette before = QApplication::palette();
    const struct {
        const char* name;
        QPalette palette;
    } desktops[] = {
        {"light", DesktopPalette("#efefef", "#000000", "#ffffff")},
        {"dark", DesktopPalette("#31363b", "#eff0f1", "#232629")},
    };
    for (const auto& desktop : desktops) {
        QApplication::setPalette(desktop.palette);
        const auto window = Open();
        const auto* toolBar = Child<QToolBar>(*window, "ToolBar1");
        for (QAction* action : toolBar->actions()) {
            const QImage image = toolBar->widgetForAction(action)->grab().toImage();
            const double needed = action->isEnabled() ? kPartContrast : kGreyedContrast;
            EXPECT_GE(StandingOut(image, needed), kShapePixels)
                << desktop.name << ": " << action->toolTip().toStdString()
                << (action->isEnabled() ? "" : " (greyed)");
        }
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace vantor::app
