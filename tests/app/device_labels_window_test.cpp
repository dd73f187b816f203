// The devices the history keeps, in the window: the Label column beside Host
// Name, a label typed in place (F2, or a double click on the cell) stored on
// the device without the window waiting, bold rows of devices not yet known,
// View, "Mark All Shown as Known", and the Device dialog (Enter, a double
// click outside the Label cell, the row's menu). Real window, real history in
// a fresh data folder, real scans of loopback and of lab hosts.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/ChangeMarks.h"
#include "app/DeviceLabels.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/WindowHistory.h"
#include "app/ui/DeviceDialog.h"
#include "app/ui/MainWindow.h"
#include "helpers/MainWindowFixture.h"
#include "history/Database.h"
#include "history/Location.h"
#include "history/Snapshot.h"
#include "settings/Global.h"
#include "support/FreshDataHome.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"
#include "widgets/RIPEdit.h"

namespace vantor::app {
namespace {

using settings::OptionsSetting;

history::DeviceIndex SavedDevices() {
    history::Database db(history::DefaultDatabasePath());
    history::DeviceIndex devices;
    EXPECT_FALSE(db.Devices(&devices));
    return devices;
}

class DeviceLabelsWindowTest : public window_test::MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        WriteSettings(options_);
        // Made after its settings file is in place: it reads it as it is made.
        window_ = Open(QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        window_.reset();
        MainWindow::TearDown();
    }

    void Show(const QString& first, const QString& last) {
        window_test::StartEdit(*window_)->setIPString(first);
        window_test::EndEdit(*window_)->setIPString(last);
    }
    // Scans and waits until the rows show the devices the history holds.
    void Scan() {
        QSignalSpy shown(&window_->Labels(), &DeviceLabels::shown);
        window_->Controller().bStartScanClick();
        ASSERT_TRUE(shown.wait(30000));
    }
    // Waits until the labels and marks shown are read again after an edit.
    void WaitForShown(const std::function<void()>& edit) {
        QSignalSpy shown(&window_->Labels(), &DeviceLabels::shown);
        edit();
        ASSERT_TRUE(shown.wait(10000));
    }
    QTableView* List() const { return window_->findChild<QTableView*>(QStringLiteral("lvMain")); }
    QModelIndex Cell(const QString& address, int column) const {
        return List()->model()->index(window_->Results().FindResultRow(address), column);
    }
    bool IsBold(const QString& address) const {
        return Cell(address, engine::kColumnAddress).data(Qt::FontRole).value<QFont>().bold();
    }
    QString Label(const QString& address) const {
        return Cell(address, engine::kColumnLabel).data().toString();
    }
    void DoubleClick(const QModelIndex& index) const {
        const QPoint at = List()->visualRect(index).center();
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
    }
    DeviceDialog* OpenDialog() const {
        DeviceDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (dialog = window_->findChild<DeviceDialog*>()) != nullptr; }, 5000));
        return dialog;
    }

    QByteArray options_ =
        "[Options]\r\nOnly Scan IP=1\r\nShow Dead Host=0\r\nIP Timeout=1000\r\nScan Port=0\r\n";
    test::FreshDataHome home_;
    std::unique_ptr<TfrmMain> window_;
};

// Loopback hosts have no hardware address: each is the device of its address.
TEST_F(DeviceLabelsWindowTest, LabelTypedInPlaceIsStoredAndKnownDevicesLoseTheirBold) {
    const QString one = QStringLiteral("127.0.0.1");
    const QString two = QStringLiteral("127.0.0.2");
    Show(one, two);
    QHeaderView* header = List()->horizontalHeader();
    EXPECT_FALSE(List()->isColumnHidden(engine::kColumnLabel));
    EXPECT_EQ(header->visualIndex(engine::kColumnLabel),
              header->visualIndex(engine::kColumnHostName) + 1);
    EXPECT_GE(List()->columnWidth(engine::kColumnLabel),
              List()->fontMetrics().horizontalAdvance(QStringLiteral("Label")));
    Scan();
    EXPECT_TRUE(IsBold(one));
    EXPECT_TRUE(IsBold(two));

    // F2 with the address cell current edits the label.
    List()->setFocus();
    List()->setCurrentIndex(Cell(one, engine::kColumnAddress));
    QTest::keyClick(List(), Qt::Key_F2);
    auto* editor = List()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    const QString typed = QStringLiteral("Router, \"main\"");
    WaitForShown([&] {
        editor->setText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
    });
    EXPECT_EQ(SavedDevices().value(one).label, typed);
    EXPECT_EQ(Label(one), typed);
    EXPECT_FALSE(window_->findChild<DeviceDialog*>()) << "Enter in the editor opens nothing";

    // A double click on the Label cell edits it too.
    DoubleClick(Cell(two, engine::kColumnLabel));
    editor = List()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    WaitForShown([&] {
        editor->setText(QStringLiteral("Desk"));
        QTest::keyClick(editor, Qt::Key_Return);
    });
    EXPECT_EQ(SavedDevices().value(two).label, QStringLiteral("Desk"));
    EXPECT_FALSE(window_->findChild<DeviceDialog*>());

    // Rows a filter hides are left as they are.
    window_->findChild<QLineEdit*>(QStringLiteral("leFilter"))->setText(QStringLiteral("Router"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return List()->isRowHidden(Cell(two, 0).row()); }, 5000));
    WaitForShown([&] { window_->findChild<QAction*>(QStringLiteral("aMarkAllKnown"))->trigger(); });
    EXPECT_FALSE(IsBold(one));
    EXPECT_TRUE(IsBold(two));
    EXPECT_TRUE(SavedDevices().value(one).known);
    EXPECT_FALSE(SavedDevices().value(two).known);

    // "Mark devices not yet known" off: no row is bold.
    OptionsSetting.MarkUnknownDevices = false;
    EXPECT_FALSE(IsBold(two));
    OptionsSetting.MarkUnknownDevices = true;

    // The labels stay across the next scan.
    Scan();
    EXPECT_EQ(Label(one), typed);
    EXPECT_EQ(Label(two), QStringLiteral("Desk"));
}

TEST_F(DeviceLabelsWindowTest, DeviceDialogShowsTheDeviceAndStoresWhatIsTypedOnOk) {
    const QString one = QStringLiteral("127.0.0.1");
    Show(one, QStringLiteral("127.0.0.2"));
    Scan();
    Scan();

    // A double click outside the Label cell opens the device's dialog.
    DoubleClick(Cell(one, engine::kColumnAddress));
    DeviceDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Key(), one);
    auto* presence = dialog->findChild<QLabel*>(QStringLiteral("lPresence"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return presence->text().startsWith("Answered"); }, 5000));
    EXPECT_EQ(presence->text(), QStringLiteral("Answered in 2 of 2 saved scans: ●●"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lAddresses"))->text(), one);
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("lDetails"))
                    ->text()
                    .startsWith(QStringLiteral("Known by its IP address")));
    dialog->findChild<QLineEdit*>(QStringLiteral("eLabel"))->setText(QStringLiteral("Gateway"));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("eNotes"))
        ->setPlainText(QStringLiteral("rack 2\nport 7"));
    dialog->findChild<QCheckBox*>(QStringLiteral("cbKnown"))->setChecked(true);
    WaitForShown(
        [&] { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
    const history::Device stored = SavedDevices().value(one);
    EXPECT_EQ(stored.label, QStringLiteral("Gateway"));
    EXPECT_EQ(stored.notes, QStringLiteral("rack 2\nport 7"));
    EXPECT_TRUE(stored.known);
    EXPECT_EQ(Label(one), QStringLiteral("Gateway"));
    EXPECT_FALSE(IsBold(one));

    // Enter on the selected row opens it again, with what was stored; Cancel
    // stores nothing.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window_->findChild<DeviceDialog*>() == nullptr; }, 5000));
    List()->setFocus();
    List()->selectRow(Cell(one, 0).row());
    QTest::keyClick(List(), Qt::Key_Return);
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    auto* label = dialog->findChild<QLineEdit*>(QStringLiteral("eLabel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("Gateway"); }, 5000));
    label->setText(QStringLiteral("not kept"));
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    // A read queued after it finds what an edit would have changed by then.
    WaitForShown([&] { window_->Labels().Refresh(history::HostsOf(window_->Results())); });
    EXPECT_EQ(SavedDevices().value(one).label, QStringLiteral("Gateway"));
}

// What the host announces reaches the dialog: the kind and model, the rules
// that matched, the services.
TEST_F(DeviceLabelsWindowTest, DeviceDialogListsTheEvidenceOfTheRow) {
    const QString one = QStringLiteral("127.0.0.1");
    Show(one, one);
    Scan();
    engine::DeviceEvidence evidence;
    evidence.services = {QStringLiteral("_ipp._tcp"), QStringLiteral("_ssh._tcp")};
    evidence.txtModel = QStringLiteral("HP LaserJet M404");
    evidence.txtModelService = QStringLiteral("_ipp._tcp");
    window_->Results().SetRowEvidence(window_->Results().FindResultRow(one), evidence);
    EXPECT_EQ(Cell(one, engine::kColumnKind).data().toString(), QStringLiteral("Printer"));

    DoubleClick(Cell(one, engine::kColumnAddress));
    DeviceDialog* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lKind"))->text(),
              QStringLiteral("Printer, HP LaserJet M404"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lEvidence"))->text().split(u'\n'),
              (QStringList{QStringLiteral("Printer: announces _ipp._tcp"),
                           QStringLiteral("Computer: announces _ssh._tcp (outweighed)"),
                           QStringLiteral("Model from the TXT record of _ipp._tcp")}));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("lServices"))->text(),
              QStringLiteral("_ipp._tcp, _ssh._tcp"));
    dialog->reject();
}

// Without a history there is no device to name: the column is hidden and
// takes no typing.
class NoHistoryWindowTest : public DeviceLabelsWindowTest {
protected:
    void SetUp() override {
        options_ += "Keep History=0\r\n";
        DeviceLabelsWindowTest::SetUp();
    }
};

TEST_F(NoHistoryWindowTest, LabelColumnIsHiddenWhileNoHistoryIsKept) {
    TfrmMain& window = *window_;
    auto* list = window.findChild<QTableView*>(QStringLiteral("lvMain"));
    EXPECT_TRUE(list->isColumnHidden(engine::kColumnLabel));
    window.Results().AddResultRow(QStringLiteral("127.0.0.1"), engine::kMarkReplied);
    window.Results().FlushPendingRows();
    EXPECT_FALSE(list->model()->flags(list->model()->index(0, engine::kColumnLabel)) &
                 Qt::ItemIsEditable);
    EXPECT_FALSE(window.findChild<QAction*>(QStringLiteral("aMarkAllKnown"))->isEnabled());
}

// A labelled lab host that answers at another address in the next scan is
// shown as moved, with its label: the device follows its hardware address.
TEST_F(DeviceLabelsWindowTest, LabelledHostThatMovesIsShownMovedWithItsLabel) {
    test::Lab lab;
    const auto& before = lab.AddHost();  // 10.200.0.10
    lab.SetHardwareAddress(before, "00:0c:29:00:00:aa");
    ASSERT_TRUE(test::AnswersEcho(before.address));
    {
        history::Database db(history::DefaultDatabasePath());
        history::DeviceEdit edit;
        edit.label = QStringLiteral("Printer");
        ASSERT_FALSE(db.EditDevices({{QStringLiteral("00-0C-29-00-00-AA"), edit}}));
    }
    OptionsSetting.OnlyScanIP = false;  // the neighbour table gives the hardware address
    Show(QStringLiteral("10.200.0.10"), QStringLiteral("10.200.0.12"));
    Scan();
    EXPECT_EQ(Label(QStringLiteral("10.200.0.10")), QStringLiteral("Printer"));

    lab.Disconnect(before);
    const auto& after = lab.AddHost();  // 10.200.0.11
    lab.SetHardwareAddress(after, "00:0c:29:00:00:aa");
    ASSERT_TRUE(test::AnswersEcho(after.address));
    Scan();
    const QModelIndex moved = Cell(QStringLiteral("10.200.0.11"), engine::kColumnAddress);
    ASSERT_TRUE(moved.isValid());
    EXPECT_EQ(moved.data(ChangeMarks::kChangeRole).toInt() & ChangeMarks::kMoved,
              ChangeMarks::kMoved);
    EXPECT_EQ(Label(QStringLiteral("10.200.0.11")), QStringLiteral("Printer"));
}

}  // namespace
}  // namespace vantor::app
