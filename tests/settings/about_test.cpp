#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "Version.h"
#include "settings/ui/About.h"
#include "support/UrlCatcher.h"

using namespace vantor::settings;

namespace {

using vantor::test::UrlCatcher;

QByteArray Banner() {
    QFile file(kAboutBannerPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The banner with its declared size changed in the frame header.
QByteArray WithDeclaredSize(QByteArray jpeg, int width, int height) {
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(frame, 0);
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

bool Near(QRgb pixel, QRgb expected) {
    return std::abs(qRed(pixel) - qRed(expected)) < 24 &&
           std::abs(qGreen(pixel) - qGreen(expected)) < 24 &&
           std::abs(qBlue(pixel) - qBlue(expected)) < 24;
}

void ExpectShownWithTexts(TfrmAbout& box) {
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Kelvane IP Scanner"));
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              QStringLiteral("Vantor IP Scanner"));
    QStringList texts;
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Version: %1").arg(QLatin1String(vantor::kVersion))));
    EXPECT_TRUE(texts.contains(kMakerHomePage));
}

}  // namespace

TEST(AboutBanner, DecodesTheBuiltInBannerWithLibjpeg) {
    const QImage banner = DecodeJpeg(Banner());
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(360, 50));
    // The band runs from teal on the left to dark blue on the right.
    EXPECT_TRUE(Near(banner.pixel(2, 2), qRgb(0x19, 0x85, 0x7b))) << std::hex << banner.pixel(2, 2);
    EXPECT_TRUE(Near(banner.pixel(357, 47), qRgb(0x0b, 0x24, 0x47)))
        << std::hex << banner.pixel(357, 47);
}

TEST(AboutBanner, DamagedDataGivesNoPicture) {
    const QByteArray banner = Banner();
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not a JPEG", QByteArray("GIF89a, certainly not a JPEG")},
        {"cut in the middle", banner.first(banner.size() / 2)},
        {"header only", banner.first(20)},
        {"implausibly large", WithDeclaredSize(banner, 60000, 60000)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(DecodeJpeg(c.bytes).isNull()) << c.what;
    }
}

TEST(AboutBox, ShowsWithTheBanner) {
    TfrmAbout box(nullptr);
    ExpectShownWithTexts(box);
    EXPECT_TRUE(box.HasBanner());
    const QLabel* picture = box.findChild<QLabel*>(QStringLiteral("Image2"));
    EXPECT_EQ(picture->pixmap().size(), QSize(360, 50));
}

TEST(AboutBox, MissingOrBrokenBannerStillShowsTheBox) {
    QTemporaryDir dir;
    const QByteArray banner = Banner();
    const QString paths[] = {
        dir.filePath(QStringLiteral("missing.jpg")),
        WriteFile(dir, "cut.jpg", banner.first(banner.size() / 3)),
        WriteFile(dir, "garbage.jpg", QByteArray(4096, '\x5A')),
    };
    for (const QString& path : paths) {
        TfrmAbout box(nullptr, path);
        ExpectShownWithTexts(box);
        EXPECT_FALSE(box.HasBanner()) << path.toStdString();
        EXPECT_TRUE(box.findChild<QLabel*>(QStringLiteral("Image2"))->pixmap().isNull());
    }
}

TEST(AboutBox, ClickOnTheAddressOpensTheHomePageAndOkCloses) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    TfrmAbout box(nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.findChild<QLabel*>(QStringLiteral("lbEAddress")), Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened.at(0), QUrl(kMakerHomePage));
    EXPECT_TRUE(box.isVisible());

    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}
