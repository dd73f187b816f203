// The "Identify hosts beyond NetBIOS" option: its key in the settings file
// and its check box in the options dialog.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "settings/Global.h"
#include "settings/ui/Options.h"

using namespace vantor::settings;

namespace {

TEST(ExtendedHostInfoTest, KeyReadsAsStoredAndMissingMeansOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("options.ini"));
    const struct {
        QByteArray value;  // empty: no such key
        bool expected;
    } cases[] = {{"0", false}, {"1", true}, {"abc", true}, {"", true}};
    for (const auto& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Options]\r\n" +
                   (c.value.isEmpty() ? QByteArray() : "extended host info=" + c.value + "\r\n"));
        file.close();
        OptionsSetting.ExtendedHostInfo = !c.expected;
        LoadSaveOptionsAt(path, true, nullptr);
        EXPECT_EQ(bool(OptionsSetting.ExtendedHostInfo), c.expected) << c.value.toStdString();
    }
}

TEST(ExtendedHostInfoTest, DialogShowsStoresAndDefaultsTheBox) {
    TOptionsSetting record;
    record.ExtendedHostInfo = false;
    int saves = 0;
    TfrmOptions dialog(nullptr, record, [&saves] { ++saves; });
    auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("cbExtendedHostInfo"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Identify hosts beyond NetBIOS"));
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("bDefault")), Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(record.ExtendedHostInfo) << "nothing reaches the record before OK";
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("bOK")), Qt::LeftButton);
    EXPECT_TRUE(record.ExtendedHostInfo);
    EXPECT_EQ(saves, 1);
}

}  // namespace
