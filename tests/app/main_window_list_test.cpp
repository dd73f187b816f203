// The main window's custom list: list mode, adding, saving, loading and
// the messages of each.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/ScanController.h"
#include "helpers/MainWindowFixture.h"
#include "platform/Profile.h"
#include "settings/Global.h"
#include "settings/ui/About.h"
#include "settings/ui/AddIP.h"
#include "settings/ui/Options.h"
#include "support/ModalDriver.h"
#include "support/QtPrinters.h"

namespace vantor::app {
namespace {

using settings::OptionsSetting;
using test::ModalDriver;
using window_test::MainWindow;
using namespace window_test;  // the fixture's helpers: Child, Action, Timer, ...

TEST_F(MainWindow, ListModeEnablesAddAndSave) {
    WriteSettings("[Options]\r\nFirstIP=127.0.0.4\r\nEndIP=127.0.0.8\r\n");
    const auto window = Open();
    auto* box = Child<QCheckBox>(*window, "cbCustomIPList");
    QAction* add = Action(*window, "aAddNewIP");
    QAction* save = Action(*window, "miSaveCustomList");
    auto* addButton = Child<QPushButton>(*window, "bAddNewIP");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(addButton->isEnabled());
    EXPECT_FALSE(save->isEnabled());

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    ASSERT_TRUE(box->isChecked());
    EXPECT_FALSE(StartEdit(*window)->WholeEnabled());
    EXPECT_FALSE(EndEdit(*window)->WholeEnabled());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(addButton->isEnabled());
    EXPECT_FALSE(save->isEnabled());

    // The first add offers the range start; the next offers the address added last.
    ModalDriver driver;
    QStringList offered;
    auto addAddress = [&](const QString& address) {
        driver.Then([&offered, address](QWidget* modal) {
            auto* dialog = qobject_cast<settings::TfrmAddNewIP*>(modal);
            ASSERT_NE(dialog, nullptr);
            offered << dialog->IPString();
            dialog->AddressEdit()->setIPString(address);
            dialog->OkButton()->click();
        });
    };
    addAddress("127.0.0.50");
    QTest::mouseClick(addButton, Qt::LeftButton);
    addAddress("127.0.0.51");
    add->trigger();
    EXPECT_EQ(offered, QStringList({"127.0.0.4", "127.0.0.50"}));
    EXPECT_EQ(Addresses(window->Results()), QStringList({"127.0.0.50", "127.0.0.51"}));
    EXPECT_EQ(window->FLastAddedIP(), "127.0.0.51");
    EXPECT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 1000));

    // Unchecking keeps the rows and gives the range back.
    box->setChecked(false);
    EXPECT_TRUE(StartEdit(*window)->WholeEnabled());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(window->Results().RowCount(), 2);
}

TEST_F(MainWindow, SavedListLoadsBackAndStartsAScan) {
    const auto window = Open();
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(true);
    for (const char* address : {"127.0.0.7", "127.0.0.3", "127.0.0.5"}) {
        window->Results().AddResultRow(QString::fromLatin1(address), engine::kMarkNoReply);
    }
    QAction* save = Action(*window, "miSaveCustomList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 1000));
    const QString path = dir_.filePath("mine.LST");
    ModalDriver driver;
    driver.ThenChooseFile(path);
    save->trigger();
    ASSERT_TRUE(driver.Done());
    const QString written = path + ".lst";
    ASSERT_TRUE(QFile::exists(written));

    // Saving again over it asks first; No leaves the file alone.
    window->Results().RemoveRow(0);
    driver.ThenChooseFile(path);
    driver.ThenAnswer(QMessageBox::No);
    save->trigger();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.messages, QStringList{written + " already exists, overwrite it?"});
    EXPECT_EQ(window->FLoadedListCount(), 0);

    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(false);
    window->Results().RemoveAll();
    window->Results().AddResultRow("127.0.0.99", engine::kMarkNoReply);
    driver.ThenChooseFile(written);
    Action(*window, "miLoadCustomList")->trigger();
    ASSERT_TRUE(driver.Done());

    EXPECT_EQ(window->FLoadedListCount(), 3);
    EXPECT_TRUE(Child<QCheckBox>(*window, "cbCustomIPList")->isChecked());
    EXPECT_FALSE(StartEdit(*window)->WholeEnabled());
    EXPECT_TRUE(window->Controller().IsRunning());
    EXPECT_TRUE(Child<QPushButton>(*window, "bStopScan")->isVisible());
    EXPECT_EQ(Action(*window, "miStartScan")->text(), "&Begin Scan");
    WaitUntilIdle(*window);
    EXPECT_EQ(Child<QLabel>(*window, "StatusPanel0")->text(), "Scan Finish!");
    QStringList rows = Addresses(window->Results());
    rows.sort();
    EXPECT_EQ(rows, QStringList({"127.0.0.3", "127.0.0.5", "127.0.0.7"}));
}

TEST_F(MainWindow, RefusedListSaveIsShown) {
    const auto window = Open();
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(true);
    window->Results().AddResultRow("127.0.0.7", engine::kMarkNoReply);
    QAction* save = Action(*window, "miSaveCustomList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 1000));
    const QString path = dir_.filePath("no-such-folder/mine");
    ModalDriver driver;
    driver.ThenChooseFile(path);
    driver.ThenAnswer(QMessageBox::Ok);
    save->trigger();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.messages, QStringList{"Unable to write to " + path + ".lst"});
    EXPECT_EQ(driver.captions, QStringList{"Vantor IP Scanner"});
}

// The file dialog closes while its suggestion list is on screen: the list
// goes with the dialog instead of staying over the window, and the next Load
// starts with an empty name.
TEST_F(MainWindow, SuggestionListGoesWithTheDialogAndLoadStartsEmpty) {
    const auto window = Open();
    WriteFile(dir_.filePath("picked.lst"), "[IP List]\r\nCount=1\r\n1=127.0.0.1\r\n");
    ModalDriver driver;
    QPointer<QWidget> popup;
    QStringList offered;
    auto choose = [&](const QString& file) {
        driver.Then([&, file](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            offered << edit->text();
            edit->setFocus();
            edit->clear();
            // The dialog's own suggestions follow its folder listing, which
            // comes at its own pace; a list of the one name stands in for them.
            auto* completer = new QCompleter(QStringList{file}, dialog);
            edit->setCompleter(completer);
            edit->setText(file);
            completer->setCompletionPrefix(file);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    if (!completer->popup()->isVisible()) {
                        completer->complete();
                    }
                    return completer->popup()->isVisible();
                },
                5000))
                << "no suggestions for " << file.toStdString();
            popup = completer->popup();
            // The dialog closes with the list still up, as a pick from the
            // list closes it; cancelled here, which writes and loads nothing.
            static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
        });
    };
    for (const char* command : {"miLoadCustomList", "miLoadCustomList", "miExport"}) {
        choose(dir_.filePath(command == QLatin1String("miExport") ? "picked.txt" : "picked.lst"));
        Action(*window, command)->trigger();
        ASSERT_TRUE(driver.Done());
        ASSERT_FALSE(popup.isNull());
        EXPECT_FALSE(popup->isVisible()) << command;
    }
    // Each Load offers an empty name, whatever was typed the time before.
    EXPECT_EQ(offered.mid(0, 2), QStringList({"", ""}));
    EXPECT_EQ(window->Results().RowCount(), 0);
}

TEST_F(MainWindow, LoadOfAnEmptyOrHugeList) {
    const auto window = Open();
    window->Results().AddResultRow("127.0.0.99", engine::kMarkNoReply);
    ModalDriver driver;

    const QString empty = dir_.filePath("empty.lst");
    WriteFile(empty, "[IP List]\nCount=0\n1=127.0.0.1\n");
    driver.ThenChooseFile(empty);
    Action(*window, "miLoadCustomList")->trigger();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(Addresses(window->Results()), QStringList{"127.0.0.99"});
    EXPECT_FALSE(window->IsListMode());
    EXPECT_FALSE(window->Controller().IsRunning());

    const QString huge = dir_.filePath("huge.lst");
    WriteFile(huge, "[IP List]\r\nCount=2000000000\r\n1=127.0.0.1\r\n2=127.0.0.2\r\n");
    driver.ThenChooseFile(huge);
    Action(*window, "miLoadCustomList")->trigger();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(window->FLoadedListCount(), 2000000000);
    EXPECT_EQ(window->Results().RowCount(), 2);
    WaitUntilIdle(*window);
}

TEST_F(MainWindow, LoadLeavesOutImpossibleEntriesAndSaysHowMany) {
    const auto window = Open();
    ModalDriver driver;
    const QString path = dir_.filePath("hostile.lst");
    WriteFile(path, "[IP List]\r\nCount=4\r\n1=127.0.0.1\r\n2=" + QByteArray(256, 'a') +
                        "\r\n3=\x1b[2J127.0.0.3\r\n4=127.0.0.4\r\n");
    driver.ThenChooseFile(path);
    driver.ThenAnswer(QMessageBox::Ok);
    Action(*window, "miLoadCustomList")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
    ASSERT_EQ(driver.messages.size(), 1);
    EXPECT_TRUE(driver.messages.first().startsWith("2 entries of the list file \"" + path))
        << driver.messages.first().toStdString();
    QStringList rows = Addresses(window->Results());
    rows.sort();
    EXPECT_EQ(rows, QStringList({"127.0.0.1", "127.0.0.4"}));
    WaitUntilIdle(*window);
}

TEST_F(MainWindow, OversizedListIsRefusedWithAMessage) {
    const auto window = Open();
    window->Results().AddResultRow("127.0.0.99", engine::kMarkNoReply);
    ModalDriver driver;
    const QString path = dir_.filePath("big.lst");
    WriteFile(path, "[IP List]\r\nCount=1\r\n1=127.0.0.1\r\n;" + QByteArray(16 * 1024 * 1024, 'x'));
    driver.ThenChooseFile(path);
    driver.ThenAnswer(QMessageBox::Ok);
    Action(*window, "miLoadCustomList")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
    ASSERT_EQ(driver.messages.size(), 1);
    EXPECT_TRUE(driver.messages.first().contains("16 MiB"))
        << driver.messages.first().toStdString();
    EXPECT_EQ(Addresses(window->Results()), QStringList{"127.0.0.99"});
    EXPECT_FALSE(window->Controller().IsRunning());
}

TEST_F(MainWindow, FailedListSaveShowsAMessage) {
    const auto window = Open();
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(true);
    window->Results().AddResultRow("127.0.0.7", engine::kMarkNoReply);
    QAction* save = Action(*window, "miSaveCustomList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return save->isEnabled(); }, 1000));
    // A folder where the list should go: the save cannot replace it.
    const QString path = dir_.filePath("taken.lst");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("taken.lst"));
    ModalDriver driver;
    driver.ThenChooseFile(dir_.filePath("taken"));
    driver.ThenAnswer(QMessageBox::Yes);
    driver.ThenAnswer(QMessageBox::Ok);
    save->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.Done(); }, 5000));
    ASSERT_EQ(driver.messages.size(), 2);
    EXPECT_EQ(driver.messages.last(), "Unable to write to " + path);
}

TEST_F(MainWindow, CloseAsksAboutAChangedListOnly) {
    const QString path = dir_.filePath("two.lst");
    WriteFile(path, "[IP List]\r\nCount=2\r\n1=127.0.0.1\r\n2=127.0.0.2\r\n");

    auto unchanged = Open();
    ModalDriver driver;
    driver.ThenChooseFile(path);
    Action(*unchanged, "miLoadCustomList")->trigger();
    WaitUntilIdle(*unchanged);
    unchanged->close();
    EXPECT_TRUE(driver.messages.isEmpty());

    auto changed = Open();
    driver.ThenChooseFile(path);
    Action(*changed, "miLoadCustomList")->trigger();
    WaitUntilIdle(*changed);
    changed->Results().AddResultRow("127.0.0.3", engine::kMarkNoReply);
    driver.ThenAnswer(QMessageBox::Yes);
    driver.ThenChooseFile(path);
    driver.ThenAnswer(QMessageBox::Yes);
    changed->close();
    ASSERT_TRUE(driver.Done());
    EXPECT_EQ(driver.messages, QStringList({"Do you want to save the custom ip list?",
                                            path + " already exists, overwrite it?"}));
    EXPECT_EQ(platform::ProfileFile(path).ReadInteger("IP List", "Count", 0), 3);
}

}  // namespace
}  // namespace vantor::app
