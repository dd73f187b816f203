#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "support/QtPrinters.h"
#include "widgets/RIPEdit.h"

using vantor::widgets::TRIPEdit;

namespace {

// A shown, active window holding the control and a plain line edit after it,
// so that focus can leave the control.
class RIPEditTest : public testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window_.get());
        edit_ = new TRIPEdit(window_.get());
        other_ = new QLineEdit(window_.get());
        other_->setObjectName("other");
        layout->addWidget(edit_);
        layout->addWidget(other_);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        beeps_ = std::make_unique<QSignalSpy>(edit_, &TRIPEdit::beeped);
    }

    QLineEdit* Field(int n) const {
        return edit_->findChild<QLineEdit*>(QStringLiteral("inRIP%1").arg(n));
    }

    QString Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }

    // Focus as the program sets it: the whole octet is selected.
    void FocusField(int n) {
        if (Field(n)->hasFocus()) {
            Field(n)->selectAll();
        }
        Field(n)->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(Field(n)->hasFocus());
    }

    // Each key goes to whichever widget has the focus at that moment.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    void Type(const QString& digits) {
        for (QChar c : digits) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
    }

    int Beeps() const { return static_cast<int>(beeps_->count()); }

    std::unique_ptr<QWidget> window_;
    TRIPEdit* edit_ = nullptr;
    QLineEdit* other_ = nullptr;
    std::unique_ptr<QSignalSpy> beeps_;
};

TEST_F(RIPEditTest, StartsAsFourZeroOctetsInAFixedSizeWidget) {
    EXPECT_EQ(edit_->IPString(), "0.0.0.0");
    // The window opens onto the first octet, ready to be typed over.
    EXPECT_EQ(Focused(), "inRIP1");
    EXPECT_EQ(Field(1)->selectedText(), "0");
    EXPECT_EQ(edit_->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_GE(edit_->sizeHint().width(), 120);
    EXPECT_LE(edit_->sizeHint().width(), 160);
    EXPECT_GE(edit_->sizeHint().height(), 20);
    for (int n = 1; n < 4; ++n) {
        EXPECT_LT(Field(n)->geometry().right(), Field(n + 1)->geometry().left());
        EXPECT_LE(Field(n + 1)->geometry().right(), edit_->width());
    }
}

TEST_F(RIPEditTest, TypingThreeDigitsWalksToTheNextFieldSelected) {
    FocusField(1);
    Type("192");
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Field(2)->selectedText(), "0");
    Type("168");
    EXPECT_EQ(Focused(), "inRIP3");
    // Behind an unselected "0" two more digits still make three characters.
    Field(3)->deselect();
    Field(3)->end(false);
    Type("19");
    EXPECT_EQ(Focused(), "inRIP4");
    Type("200");
    EXPECT_EQ(Focused(), "inRIP1");
    EXPECT_EQ(edit_->IPString(), "192.168.019.200");
    EXPECT_EQ(Beeps(), 0);
}

// An address typed whole, dots included, from the first octet: a "." right
// after the focus has moved on by itself is spent, every other "." moves.
TEST_F(RIPEditTest, TypedAddressWithDotsLandsInItsOctets) {
    const struct {
        const char* typed;
        const char* address;
        const char* focused;
    } cases[] = {
        {"127.0.0.5", "127.0.0.5", "inRIP4"},
        {"192.168.1.254", "192.168.1.254", "inRIP1"},
        {"255.255.255.255", "255.255.255.255", "inRIP1"},
        {"10.20.30.40", "10.20.30.40", "inRIP4"},
        {"127..5", "127.0.5.0", "inRIP3"},
        {"1..2", "1.0.2.0", "inRIP3"},
        {"1.2.3.4.9", "9.2.3.4", "inRIP1"},
    };
    for (const auto& c : cases) {
        edit_->setIPString("0.0.0.0");
        FocusField(1);
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(edit_->IPString(), c.address) << c.typed;
        EXPECT_EQ(Focused(), c.focused) << c.typed;
    }
    EXPECT_EQ(Beeps(), 0);
}

// Only the "." that directly follows the move is spent: after a click, or
// after a write by the program, it moves again.
TEST_F(RIPEditTest, DotAfterAClickOrAWriteMovesAsUsual) {
    FocusField(1);
    Type("127");
    ASSERT_EQ(Focused(), "inRIP2");
    QTest::mouseClick(Field(2), Qt::LeftButton);
    Type(".");
    EXPECT_EQ(Focused(), "inRIP3");

    FocusField(1);
    edit_->setIP1Sec(200);
    ASSERT_EQ(Focused(), "inRIP2");
    Type(".");
    EXPECT_EQ(Focused(), "inRIP3");
}

TEST_F(RIPEditTest, OctetAboveRangeIsHeldUntilLeftByTab) {
    FocusField(2);
    Type("999");
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Field(2)->selectedText(), "999");
    EXPECT_EQ(Beeps(), 1);
    Press(Qt::Key_Right);
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Field(2)->selectedText(), "999");
    Press(Qt::Key_Period);
    Press(Qt::Key_Left);
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Beeps(), 4);
    Press(Qt::Key_Tab);
    EXPECT_EQ(Field(2)->text(), "255");
    EXPECT_EQ(Focused(), "inRIP3");
}

TEST_F(RIPEditTest, LastOctetAboveRangeNeitherBeepsNorMovesOnRight) {
    FocusField(4);
    Type("999");
    EXPECT_EQ(Field(4)->selectedText(), "999");
    Press(Qt::Key_Right);
    EXPECT_EQ(Focused(), "inRIP4");
    EXPECT_EQ(Beeps(), 0);
    // Left from the first octet is equally unguarded.
    FocusField(1);
    Field(1)->setText("");
    Type("300");
    EXPECT_EQ(Beeps(), 1);
    Press(Qt::Key_Left);
    EXPECT_EQ(Focused(), "inRIP1");
    EXPECT_EQ(Beeps(), 1);
}

TEST_F(RIPEditTest, MouseLeavingAnOverRangeOctetKeepsTheClickedTarget) {
    FocusField(2);
    Type("999");
    QTest::mouseClick(Field(4), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(Field(2)->text(), "255");
    EXPECT_EQ(Focused(), "inRIP4");
    // A click takes the whole octet, so typing replaces it.
    EXPECT_EQ(Field(4)->selectedText(), "0");
}

// How an address reaches the control: clicked into and typed, pasted into
// any octet, or handed over whole by an input method. Field 1 holds "10".
TEST_F(RIPEditTest, EnteringAnAddressTable) {
    enum class How { ClickAndType, Paste, OneKeyEvent };
    struct Case {
        How how;
        int field;
        const char* text;
        const char* address;
        const char* focused;
    };
    const Case cases[] = {
        {How::ClickAndType, 1, "192.168.1.10", "192.168.1.10", "inRIP4"},
        {How::ClickAndType, 3, "7", "10.0.7.0", "inRIP3"},
        {How::Paste, 1, "10.20.30.40", "10.20.30.40", "inRIP4"},
        {How::Paste, 2, "172.16.5.4", "172.16.5.4", "inRIP4"},
        {How::Paste, 4, "  192.168.1.254 \n", "192.168.1.254", "inRIP4"},
        {How::Paste, 3, "1.2.3.256", "10.0.0.0", "inRIP3"},
        {How::Paste, 3, "1.2.3", "10.0.0.0", "inRIP3"},
        {How::Paste, 3, "1.2.3.4.5", "10.0.0.0", "inRIP3"},
        {How::Paste, 3, "1.2.x.4", "10.0.0.0", "inRIP3"},
        {How::Paste, 3, "1.2.-3.4", "10.0.0.0", "inRIP3"},
        {How::OneKeyEvent, 2, "10.1.2.3", "10.1.2.3", "inRIP4"},
        {How::OneKeyEvent, 2, "10.1.2", "10.0.0.0", "inRIP2"},
    };
    for (const Case& c : cases) {
        edit_->setIPString("10.0.0.0");
        other_->setFocus();
        const QString text = QString::fromLatin1(c.text);
        const int beepsBefore = Beeps();
        switch (c.how) {
            case How::ClickAndType:
                QTest::mouseClick(Field(c.field), Qt::LeftButton, Qt::NoModifier,
                                  Field(c.field)->rect().center() + QPoint(6, 0));
                Type(text);
                break;
            case How::Paste:
                QGuiApplication::clipboard()->setText(text);
                QTest::mouseClick(Field(c.field), Qt::LeftButton);
                Field(c.field)->setCursorPosition(1);
                Press(Qt::Key_V, Qt::ControlModifier);
                break;
            case How::OneKeyEvent: {
                FocusField(c.field);
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
                QApplication::sendEvent(Field(c.field), &press);
                break;
            }
        }
        EXPECT_EQ(edit_->IPString(), c.address) << c.text;
        EXPECT_EQ(Focused(), c.focused) << c.text;
        // Ctrl+V beeps as every refused letter does; nothing else here may.
        if (c.how != How::Paste) {
            EXPECT_EQ(Beeps(), beepsBefore) << c.text;
        }
    }
}

TEST_F(RIPEditTest, BackspaceInAnEmptyOctetGoesOnInThePreviousOne) {
    edit_->setIPString("10.20.30.40");
    FocusField(3);
    Press(Qt::Key_Backspace);
    ASSERT_EQ(Field(3)->text(), "");
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Field(3)->text(), "0");
    EXPECT_FALSE(Field(2)->hasSelectedText());
    EXPECT_EQ(Field(2)->cursorPosition(), 2);
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Field(2)->text(), "2");
    // The first octet has none before it.
    FocusField(1);
    Press(Qt::Key_Backspace);
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Focused(), "inRIP1");
}

TEST_F(RIPEditTest, CtrlASelectsTheOctetWithoutABeep) {
    edit_->setIPString("10.20.30.123");
    FocusField(4);
    Field(4)->setCursorPosition(1);
    Press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Field(4)->selectedText(), "123");
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(RIPEditTest, StepKeysMoveBetweenFieldsAndInsertNothing) {
    struct Case {
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* to;
    };
    const Case cases[] = {
        {2, Qt::Key_Right, Qt::NoModifier, "inRIP3"},
        {2, Qt::Key_Period, Qt::NoModifier, "inRIP3"},
        {2, Qt::Key_Space, Qt::NoModifier, "inRIP3"},
        {2, Qt::Key_Period, Qt::KeypadModifier, "inRIP3"},
        {2, Qt::Key_Left, Qt::NoModifier, "inRIP1"},
        {4, Qt::Key_Right, Qt::NoModifier, "inRIP1"},
        {1, Qt::Key_Left, Qt::NoModifier, "inRIP4"},
    };
    edit_->setIPString("1.22.3.44");
    for (const Case& c : cases) {
        FocusField(c.from);
        Field(c.from)->deselect();
        Press(c.key, c.modifiers);
        EXPECT_EQ(Focused(), c.to) << c.from << " key " << c.key;
    }
    EXPECT_EQ(edit_->IPString(), "1.22.3.44");
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(RIPEditTest, StepIntoADisabledFieldStaysPut) {
    Field(3)->setEnabled(false);
    Field(2)->setText("12");
    FocusField(2);
    Field(2)->setCursorPosition(0);
    // With nowhere to go, the step keys move the caret instead.
    Press(Qt::Key_Right);
    EXPECT_EQ(Field(2)->cursorPosition(), 1);
    Press(Qt::Key_Space);
    EXPECT_EQ(Field(2)->cursorPosition(), 2);
    EXPECT_EQ(Field(2)->text(), "12");
    EXPECT_EQ(Focused(), "inRIP2");
    Field(2)->selectAll();
    Type("123");
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Field(2)->text(), "123");
}

TEST_F(RIPEditTest, KeyFilterTable) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;  // the character the key types, if any
        bool beeps;
        const char* result;
    };
    // Field 2 holds "12" with the caret between 1 and 2 and nothing selected.
    const Case cases[] = {
        {Qt::Key_A, Qt::NoModifier, "a", true, "12"},
        {Qt::Key_Z, Qt::ShiftModifier, "Z", true, "12"},
        {Qt::Key_Home, Qt::NoModifier, "", true, "12"},
        {Qt::Key_End, Qt::NoModifier, "", true, "12"},
        {Qt::Key_Up, Qt::NoModifier, "", true, "12"},
        {Qt::Key_Down, Qt::NoModifier, "", true, "12"},
        {Qt::Key_PageUp, Qt::NoModifier, "", true, "12"},
        {Qt::Key_Insert, Qt::NoModifier, "", true, "12"},
        {Qt::Key_Help, Qt::NoModifier, "", true, "12"},
        {Qt::Key_Print, Qt::NoModifier, "", true, "12"},
        {Qt::Key_F1, Qt::NoModifier, "", true, "12"},
        {Qt::Key_F15, Qt::NoModifier, "", true, "12"},
        {Qt::Key_5, Qt::KeypadModifier, "5", true, "12"},
        {Qt::Key_Plus, Qt::KeypadModifier, "+", true, "12"},
        {Qt::Key_Minus, Qt::NoModifier, "-", false, "12"},
        {Qt::Key_Exclam, Qt::ShiftModifier, "!", false, "12"},
        {Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)), false, "12"},
        {Qt::Key_F16, Qt::NoModifier, "", false, "12"},
        {Qt::Key_5, Qt::NoModifier, "5", false, "152"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", false, "2"},
        {Qt::Key_Delete, Qt::NoModifier, "", false, "1"},
    };
    for (const Case& c : cases) {
        Field(2)->setText("12");
        FocusField(2);
        Field(2)->setCursorPosition(1);
        const int before = Beeps();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(Field(2), &press);
        EXPECT_EQ(Beeps() - before, c.beeps ? 1 : 0) << "key " << c.key;
        EXPECT_EQ(Field(2)->text(), c.result) << "key " << c.key;
        if (QString(c.result).size() < 3) {
            EXPECT_EQ(Focused(), "inRIP2") << "key " << c.key;
        }
        if (QString(c.result) == "12") {
            EXPECT_EQ(Field(2)->cursorPosition(), 1) << "key " << c.key;
        }
    }
}

TEST_F(RIPEditTest, EmptiedFieldBecomesZeroOnExit) {
    FocusField(3);
    Press(Qt::Key_Backspace);
    EXPECT_EQ(Field(3)->text(), "");
    EXPECT_THROW(edit_->IP3Sec(), std::invalid_argument);
    EXPECT_EQ(edit_->IPString(), "0.0..0");
    other_->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(Field(3)->text(), "0");
    EXPECT_EQ(edit_->IP3Sec(), 0);
}

TEST_F(RIPEditTest, AnotherWindowTakingOverIsNoExit) {
    FocusField(2);
    Type("999");
    Field(2)->setCursorPosition(1);
    {
        QWidget popup;
        popup.show();
        popup.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
        EXPECT_EQ(Field(2)->text(), "999");
    }
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(Focused(), "inRIP2");
    EXPECT_EQ(Field(2)->text(), "999");
    EXPECT_EQ(Field(2)->cursorPosition(), 1);
    EXPECT_FALSE(Field(2)->hasSelectedText());
}

TEST_F(RIPEditTest, PasteTable) {
    struct Case {
        const char* clipboard;
        const char* result;
    };
    // Into field 1 with its "0" wholly selected.
    const Case cases[] = {
        {"42", "42"}, {"7", "7"},   {"255", "255"},     {"192.168.0.999", "192"},
        {"300", "0"}, {"-5", "0"},  {"abc", "0"},       {"10.0.0.999", "0"},
        {" 42", "0"}, {"+42", "0"}, {"4\xC2\xB2", "0"}, {"", "0"},
    };
    for (const Case& c : cases) {
        edit_->setIP1Sec(0);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.clipboard));
        FocusField(1);
        Field(1)->selectAll();
        Press(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Field(1)->text(), c.result) << c.clipboard;
    }
}

TEST_F(RIPEditTest, PasteIsCutToTheFieldAndKeepsThePartNotSelected) {
    Field(1)->setText("1");
    FocusField(1);
    Field(1)->end(false);
    QGuiApplication::clipboard()->setText("2550");
    Press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Field(1)->text(), "125");
    EXPECT_EQ(Focused(), "inRIP2");
}

TEST_F(RIPEditTest, ContextMenuPasteIsGuarded) {
    auto pasteThroughMenu = [&] {
        FocusField(4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2),
                                Field(4)->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(Field(4), &event);
        QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* paste = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->objectName() == "edit-paste") {
                paste = action;
            }
        }
        ASSERT_NE(paste, nullptr);
        paste->trigger();
        menu->close();
    };
    QGuiApplication::clipboard()->setText("abc");
    pasteThroughMenu();
    EXPECT_EQ(Field(4)->text(), "0");
    QGuiApplication::clipboard()->setText("42");
    pasteThroughMenu();
    EXPECT_EQ(Field(4)->text(), "42");
}

TEST_F(RIPEditTest, CopyAndCutStillWorkAfterTheirBeep) {
    edit_->setIPString("1.2.3.45");
    FocusField(4);
    Press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "45");
    EXPECT_EQ(Field(4)->text(), "45");
    Press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Field(4)->text(), "");
    EXPECT_EQ(Beeps(), 2);
}

TEST_F(RIPEditTest, WritingTheAddressWhileShownWalksTheFocus) {
    QStringList path;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, edit_,
                         [&](QWidget*, QWidget* now) { path << (now ? now->objectName() : ""); });
    other_->setFocus();
    path.clear();
    edit_->setIPString("192.168.1.254");
    EXPECT_EQ(path, QStringList({"inRIP2", "inRIP3", "inRIP1"}));
    EXPECT_EQ(Focused(), "inRIP1");
    // Only octets whose text changes take part.
    edit_->setIPString("0.0.0.0");
    edit_->setIPString("192.168.1.1");
    EXPECT_EQ(Focused(), "inRIP3");
    QObject::disconnect(watch);
}

TEST_F(RIPEditTest, TabWalksTheFieldsInOrderThenLeaves) {
    FocusField(1);
    for (const char* next : {"inRIP2", "inRIP3", "inRIP4", "other"}) {
        Press(Qt::Key_Tab);
        EXPECT_EQ(Focused(), next);
    }
    edit_->setFocus();
    EXPECT_EQ(Focused(), "inRIP1");
}

TEST_F(RIPEditTest, ChangeSignalOncePerWriteAndPerEdit) {
    QSignalSpy changes(edit_, &TRIPEdit::IPStringChanged);
    edit_->setIPString("10.20.30.40");
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).toString(), "10.20.30.40");
    edit_->setIPString("10.20.30.40");
    EXPECT_EQ(changes.count(), 1);
    FocusField(4);
    Type("5");
    EXPECT_EQ(changes.last().at(0).toString(), "10.20.30.5");
    EXPECT_TRUE(edit_->setProperty("IP4Sec", 9));
    EXPECT_EQ(changes.last().at(0).toString(), "10.20.30.9");
    EXPECT_EQ(edit_->property("IPString").toString(), "10.20.30.9");
}

TEST_F(RIPEditTest, ReadingKeepsTheTypedLeadingZeros) {
    FocusField(1);
    Type("007");
    EXPECT_EQ(edit_->IPString(), "007.0.0.0");
    EXPECT_EQ(edit_->IP1Sec(), 7);
}

TEST_F(RIPEditTest, WholeEnabledGreysEveryOctetAndTheControl) {
    QSignalSpy changes(edit_, &TRIPEdit::WholeEnabledChanged);
    edit_->setWholeEnabled(false);
    EXPECT_FALSE(edit_->WholeEnabled());
    EXPECT_FALSE(edit_->isEnabled());
    for (int n = 1; n <= 4; ++n) {
        EXPECT_FALSE(Field(n)->isEnabled());
    }
    edit_->setWholeEnabled(true);
    EXPECT_TRUE(edit_->WholeEnabled());
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(Field(n)->isEnabled());
    }
    EXPECT_EQ(changes.count(), 2);
    // A disabled parent greys the control without changing its own flag.
    window_->setEnabled(false);
    EXPECT_TRUE(edit_->WholeEnabled());
}

// Columns of the field's image that hold ink darker than the background.
struct Ink {
    int left = -1;
    int right = -1;
    int darkest = 255;
};

Ink InkOf(QWidget* field) {
    const QImage image = field->grab().toImage();
    Ink ink;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const int grey = qGray(image.pixel(x, y));
            if (grey < 200) {
                ink.left = ink.left < 0 ? x : ink.left;
                ink.right = x;
            }
            ink.darkest = std::min(ink.darkest, grey);
        }
    }
    return ink;
}

TEST_F(RIPEditTest, FieldsAtRestPaintTheirTextCentredAndGreyWhenDisabled) {
    edit_->setIPString("1.22.255.0");
    other_->setFocus();
    for (int n = 1; n <= 4; ++n) {
        const Ink ink = InkOf(Field(n));
        ASSERT_GE(ink.left, 0) << n;
        const int leftSpace = ink.left;
        const int rightSpace = Field(n)->width() - 1 - ink.right;
        EXPECT_LE(std::abs(leftSpace - rightSpace), 3) << n;
    }
    const int enabledInk = InkOf(Field(3)).darkest;
    edit_->setWholeEnabled(false);
    const Ink greyed = InkOf(Field(3));
    EXPECT_GT(greyed.darkest, enabledInk + 40);
}

// The design's white box and 9-point digits stand only on a light desktop; on
// a dark one the control takes the desktop's colours and font, also when the
// desktop changes while it is shown.
TEST(RIPEditLookTest, WhiteAndNinePointOnlyOnALightPalette) {
    const QPalette desktopPalette = QApplication::palette();
    const QFont desktopFont = QApplication::font();
    QFont twelvePoint = desktopFont;
    twelvePoint.setPointSize(12);
    QApplication::setFont(twelvePoint);
    const struct {
        const char* name;
        const char* base;
        const char* text;
        const char* background;  // what the octets are painted on
        int pointSize;
    } looks[] = {
        {"light", "#fcfcfc", "#232627", "#ffffff", 9},
        {"dark", "#1b1e20", "#fcfcfc", "#1b1e20", 12},
    };
    const auto check = [](const TRIPEdit& edit, const auto& look) {
        auto* field = edit.findChild<QLineEdit*>(QStringLiteral("inRIP2"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->font().pointSize(), look.pointSize) << look.name;
        EXPECT_EQ(edit.palette().color(QPalette::Window).name(), look.background) << look.name;
        // The field's corner, left of its centred digit.
        EXPECT_EQ(field->grab().toImage().pixelColor(1, 1).name(), look.background) << look.name;
        // The box grows with its digits.
        EXPECT_GE(edit.sizeHint().height(), QFontMetrics(field->font()).height()) << look.name;
    };
    QWidget window;
    auto* shown = new TRIPEdit(&window);
    window.show();
    for (const auto& look : looks) {
        QPalette palette;
        palette.setColor(QPalette::Base, QColor(QString::fromLatin1(look.base)));
        palette.setColor(QPalette::Text, QColor(QString::fromLatin1(look.text)));
        QApplication::setPalette(palette);
        const TRIPEdit made;
        check(made, look);
        check(*shown, look);
    }
    QApplication::setPalette(desktopPalette);
    QApplication::setFont(desktopFont);
}

// Property writes on a control that is not on screen move no focus.
class RIPEditWriteTest : public testing::Test {
protected:
    TRIPEdit edit_;
};

TEST_F(RIPEditWriteTest, AddressTextTable) {
    struct Case {
        const char* written;
        const char* read;
    };
    const Case cases[] = {
        {"", "0.0.0.0"},           {"10.1", "10.1.0.0"},        {"1.2.3.4.5", "1.2.3.4"},
        {"1.2.3.", "1.2.3.0"},     {"010.001.0.7", "10.1.0.7"}, {"192.168.1.254", "192.168.1.254"},
        {" 7.8.9.10", "7.8.9.10"}, {"1.2.3.300", "1.2.3.255"},  {"1.-1.2.3", "1.0.2.3"},
    };
    for (const Case& c : cases) {
        edit_.setIPString("9.9.9.9");
        edit_.setIPString(c.written);
        EXPECT_EQ(edit_.IPString(), c.read) << c.written;
    }
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(RIPEditWriteTest, UnreadablePartsFailAndLeaveTheAddress) {
    for (const char* bad :
         {"1..2.3", ".1.2.3", "a.b.c.d", "1.2.3.4 ", "1.2.3.x", "99999999999.1.1.1", "0x1.2.3.4"}) {
        edit_.setIPString("9.8.7.6");
        EXPECT_THROW(edit_.setIPString(bad), std::invalid_argument) << bad;
        EXPECT_EQ(edit_.IPString(), "9.8.7.6") << bad;
    }
}

TEST_F(RIPEditWriteTest, OctetWritesAreHeldToTheOctetRange) {
    edit_.setIP4Sec(300);
    EXPECT_EQ(edit_.IPString(), "0.0.0.255");
    edit_.setIP2Sec(-7);
    EXPECT_EQ(edit_.IP2Sec(), 0);
    edit_.setIP1Sec(1);
    EXPECT_EQ(edit_.IPString(), "1.0.0.255");
}

}  // namespace
