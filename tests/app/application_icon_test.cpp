// The window's icon: the installed theme's when a theme has it, otherwise the
// copy built into the program, so that it never falls back to a blank one.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>

#include "app/ui/ApplicationIcon.h"

namespace {

QColor CentreOf(const QIcon& icon) {
    const QImage image = icon.pixmap(64, 64).toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Restores the theme settings a test changes.
class ApplicationIconTest : public ::testing::Test {
protected:
    void TearDown() override {
        QIcon::setThemeSearchPaths(searchPaths_);
        QIcon::setThemeName(themeName_);
    }

    // An icon theme in `folder` holding only a plain red icon under the program's name.
    static void WriteRedTheme(const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder + "/lab/scalable/apps"));
        QFile index(folder + "/lab/index.theme");
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=lab\nDirectories=scalable/apps\n\n"
            "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        QFile svg(folder + "/lab/scalable/apps/" + vantor::app::kApplicationId + ".svg");
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
            "<rect width=\"64\" height=\"64\" fill=\"#ff0000\"/></svg>");
    }

private:
    QStringList searchPaths_ = QIcon::themeSearchPaths();
    QString themeName_ = QIcon::themeName();
};

TEST_F(ApplicationIconTest, FallsBackToTheBuiltInIconWhenNoThemeHasIt) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setThemeName(QStringLiteral("none"));

    const QIcon icon = vantor::app::ApplicationIcon();
    ASSERT_FALSE(icon.isNull());
    // The built-in icon is a blue tile.
    const QColor centre = CentreOf(icon);
    ASSERT_TRUE(centre.isValid());
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.blue(), centre.red());
}

TEST_F(ApplicationIconTest, TakesTheInstalledThemeIconFirst) {
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    WriteRedTheme(themes.path());
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("lab"));

    const QColor centre = CentreOf(vantor::app::ApplicationIcon());
    ASSERT_TRUE(centre.isValid());
    EXPECT_EQ(centre.rgb(), QColor(Qt::red).rgb());
}

}  // namespace
