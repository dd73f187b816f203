#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "settings/ui/AddIP.h"
#include "support/QtPrinters.h"
#include "widgets/RIPEdit.h"

namespace vantor::settings {
namespace {

// Watches for message boxes while a test runs, notes what each said and
// closes it with OK, as the user would.
class MessageBoxes : public QObject {
public:
    MessageBoxes() {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.push_back({box->windowTitle(), box->text(), box->icon()});
                box->done(QMessageBox::Ok);
            }
        });
        timer_.start(5);
    }

    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    std::vector<Seen> seen;

private:
    QTimer timer_;
};

QLineEdit* Octet(const TfrmAddNewIP& dialog, int n) {
    return dialog.AddressEdit()->findChild<QLineEdit*>(QStringLiteral("inRIP%1").arg(n));
}

std::unique_ptr<TfrmAddNewIP> ShowDialog(const QString& lastAdded, const QString& rangeStart,
                                         TfrmAddNewIP::ListedTest listed = {}) {
    auto dialog = std::make_unique<TfrmAddNewIP>(nullptr, lastAdded, rangeStart, listed);
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
}

TEST(AddNewIP, ShowsItsControlsWithoutDefaultButtons) {
    TfrmAddNewIP dialog(nullptr, "0.0.0.0", "10.0.0.1", {});
    EXPECT_EQ(dialog.windowTitle(), "Add New IP");
    EXPECT_EQ(dialog.OkButton()->text(), "&OK");
    EXPECT_EQ(dialog.CancelButton()->text(), "&Cancel");
    EXPECT_NE(dialog.findChild<QObject*>("Label1"), nullptr);
    for (QPushButton* button : {dialog.OkButton(), dialog.CancelButton()}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->autoDefault());
    }
    EXPECT_EQ(dialog.IPString(), "0.0.0.0");
}

TEST(AddNewIP, OffersTheLastAddedAddressElseTheRangeStart) {
    auto first = ShowDialog("0.0.0.0", "127.0.0.1");
    EXPECT_EQ(first->IPString(), "127.0.0.1");

    auto later = ShowDialog("192.168.1.20", "127.0.0.1");
    EXPECT_EQ(later->IPString(), "192.168.1.20");
    // The edit's change rule moved on past 192 and 168.
    EXPECT_EQ(QApplication::focusWidget(), Octet(*later, 3));
}

TEST(AddNewIP, OkAcceptsOnlyNewAddressesOtherThanZero) {
    const QStringList listed = {"10.0.0.1", "10.0.0.2"};
    const struct {
        const char* address;
        bool accepted;
        bool message;
    } cases[] = {
        {"0.0.0.0", false, false},
        {"10.0.0.2", false, true},
        {"10.0.0.3", true, false},
        {"127.0.0.1", true, false},
    };
    for (const auto& c : cases) {
        MessageBoxes boxes;
        auto dialog = ShowDialog("0.0.0.0", QString::fromLatin1(c.address),
                                 [&](const QString& a) { return listed.contains(a); });
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        QTest::qWait(20);
        EXPECT_EQ(!dialog->isVisible(), c.accepted) << c.address;
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted) << c.address;
        EXPECT_EQ(dialog->IPString(), QString::fromLatin1(c.address));
        ASSERT_EQ(boxes.seen.size(), c.message ? 1u : 0u) << c.address;
        if (c.message) {
            EXPECT_EQ(boxes.seen[0].title, "Vantor IP Scanner");
            EXPECT_EQ(boxes.seen[0].text, "This IP address already exists in the list.");
            EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
        }
    }
}

TEST(AddNewIP, LeadingZerosMakeADifferentText) {
    auto dialog =
        ShowDialog("0.0.0.0", "127.0.0.1", [](const QString& a) { return a == "10.0.0.1"; });
    QLineEdit* first = Octet(*dialog, 1);
    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, "010");
    EXPECT_EQ(dialog->IPString(), "010.0.0.1");
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->IPString(), "010.0.0.1");
}

TEST(AddNewIP, CancelCloseBoxAndEscapeRejectWhileEnterDoesNothing) {
    auto escaped = ShowDialog("0.0.0.0", "127.0.0.1");
    QTest::keyClick(Octet(*escaped, 1), Qt::Key_Escape);
    EXPECT_FALSE(escaped->isVisible());
    EXPECT_EQ(escaped->result(), QDialog::Rejected);

    auto dialog = ShowDialog("0.0.0.0", "127.0.0.1");
    QTest::keyClick(Octet(*dialog, 1), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    auto closed = ShowDialog("0.0.0.0", "127.0.0.1");
    closed->close();
    EXPECT_EQ(closed->result(), QDialog::Rejected);
}

// "&OK" pressed by Alt+O while an octet is still being edited mends the octet
// before the checks, as leaving it with the mouse does.
TEST(AddNewIP, AcceleratorMendsTheOctetBeingEdited) {
    const struct {
        const char* name;
        int octet;
        std::function<void(QLineEdit*)> edit;
        const char* checked;
    } cases[] = {
        {"above 255", 4,
         [](QLineEdit* f) {
             f->selectAll();
             QTest::keyClicks(f, "999");
         },
         "10.1.2.255"},
        {"above 255 in the second octet", 2,
         [](QLineEdit* f) {
             f->selectAll();
             QTest::keyClicks(f, "777");
         },
         "10.255.2.3"},
        {"emptied", 3,
         [](QLineEdit* f) {
             f->selectAll();
             QTest::keyClick(f, Qt::Key_Backspace);
         },
         "10.1.0.3"},
    };
    for (const auto& c : cases) {
        QStringList checkedAddresses;
        auto dialog = ShowDialog("0.0.0.0", "10.1.2.3", [&](const QString& a) {
            checkedAddresses << a;
            return false;
        });
        QLineEdit* field = Octet(*dialog, c.octet);
        field->setFocus();
        c.edit(field);
        ASSERT_NE(dialog->IPString(), QString::fromLatin1(c.checked)) << c.name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
        // The accelerator presses the button after a short visible press.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !checkedAddresses.isEmpty(); }, 2000));
        EXPECT_EQ(checkedAddresses, QStringList{QString::fromLatin1(c.checked)}) << c.name;
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.name;
        EXPECT_EQ(dialog->IPString(), QString::fromLatin1(c.checked)) << c.name;
    }
}

}  // namespace
}  // namespace vantor::settings
