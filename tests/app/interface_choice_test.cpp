// The interface choice beside the range, over interfaces the test makes in
// its own network namespace: each up interface's subnet offered, the first
// chosen at start, a choice filling the range with the subnet's hosts.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "helpers/MainWindowFixture.h"
#include "support/QtPrinters.h"
#include "support/VethPair.h"

namespace vantor::app {
namespace {

using test::Ip;
using test::VethPair;
using window_test::MainWindow;
using namespace window_test;

QStringList Entries(const QComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.count(); ++i) {
        entries << box.itemText(i);
    }
    return entries;
}

class InterfaceChoiceTest : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        ASSERT_TRUE(lan_.Created() && lab_.Created() && down_.Created());
        ASSERT_TRUE(lan_.Up(QStringLiteral("10.77.1.9/24"), QStringLiteral("vtlan1")));
        ASSERT_TRUE(lab_.Up(QStringLiteral("172.20.16.5/20"), QStringLiteral("vtlab1")));
        ASSERT_TRUE(Ip(QStringLiteral("addr add 10.99.0.1/24 dev vtoff0")));
    }

    VethPair lan_{QStringLiteral("vtlan0"), QStringLiteral("vtlan1")};
    VethPair lab_{QStringLiteral("vtlab0"), QStringLiteral("vtlab1")};
    VethPair down_{QStringLiteral("vtoff0"), QStringLiteral("vtoff1")};
};

TEST_F(InterfaceChoiceTest, OffersEachUpSubnetAndAChoiceFillsTheRange) {
    // No stored range: the local address's, which is the first interface's.
    const auto window = Open(QStringLiteral("10.77.1.9"));
    auto* box = Child<QComboBox>(*window, "cbInterface");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Entries(*box), QStringList({"vtlan0 10.77.1.0/24", "vtlab0 172.20.16.0/20"}));
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(StartEdit(*window)->IPString(), "10.77.1.1");
    EXPECT_EQ(EndEdit(*window)->IPString(), "10.77.1.255");

    // Chosen from the keyboard as a user does.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(StartEdit(*window)->IPString(), "172.20.16.1");
    EXPECT_EQ(EndEdit(*window)->IPString(), "172.20.31.254");
    EXPECT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(StartEdit(*window)->IPString(), "10.77.1.1");
    EXPECT_EQ(EndEdit(*window)->IPString(), "10.77.1.254");

    // An interface that comes up later is offered when the list opens.
    ASSERT_TRUE(Ip(QStringLiteral("link set vtoff1 up")) &&
                Ip(QStringLiteral("link set vtoff0 up")));
    box->showPopup();
    EXPECT_EQ(Entries(*box),
              QStringList({"vtlan0 10.77.1.0/24", "vtlab0 172.20.16.0/20", "vtoff0 10.99.0.0/24"}));
    EXPECT_EQ(box->currentIndex(), 0);
    box->hidePopup();

    // A custom list replaces the range, and the choice with it.
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(true);
    EXPECT_FALSE(box->isEnabled());
}

TEST_F(InterfaceChoiceTest, AStoredRangeChoosesTheInterfaceItLiesIn) {
    WriteSettings(QByteArrayLiteral("[Options]\r\nFirstIP=172.20.20.1\r\nEndIP=172.20.20.9\r\n"));
    const auto window = Open(QStringLiteral("10.77.1.9"));
    EXPECT_EQ(Child<QComboBox>(*window, "cbInterface")->currentText(), "vtlab0 172.20.16.0/20");
    EXPECT_EQ(StartEdit(*window)->IPString(), "172.20.20.1");
}

}  // namespace
}  // namespace vantor::app
