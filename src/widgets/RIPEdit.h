#pragma once

// Four-octet IPv4 address entry: a sunken white panel holding four three-digit
// fields with a dot between neighbours. It keeps the user to decimal digits,
// walks the focus from octet to octet by itself, refuses to move on from an
// octet above 255 and turns such an octet into 255 once the user leaves it by
// other means (Tab, the mouse). The address lives only in the fields' texts.

#include <QClipboard>
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <array>

class QLabel;

namespace vantor::widgets {

class TRIPEdit;

// One octet field. Filters keys and characters, guards pastes, paints its text
// centred while it is not being edited, and reports focus loss to its control.
class TIPMaskEdit : public QLineEdit {
    Q_OBJECT

public:
    TIPMaskEdit(TRIPEdit* owner, int number);

    // 1 to 4, left to right.
    int Number() const { return number_; }

    // The guarded paste: the clipboard text goes in only when its first three
    // characters are a number from 0 to 255 written in plain digits.
    void PasteChecked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Ctrl+A, Backspace in an emptied octet, and a whole address arriving in
    // one key event. True when the key was used up.
    bool RunEditingShortcut(const QKeyEvent& event);
    void PasteFrom(QClipboard::Mode mode);
    // Ctrl+C, Ctrl+X and Ctrl+V are refused keys like every letter, but the
    // clipboard action still follows the beep.
    void RunClipboardShortcut(const QKeyEvent& event);

    TRIPEdit* owner_;
    int number_;
    // Lost the focus to another window and expects it back as it was.
    bool suspended_ = false;
};

class TRIPEdit : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString IPString READ IPString WRITE setIPString NOTIFY IPStringChanged)
    Q_PROPERTY(int IP1Sec READ IP1Sec WRITE setIP1Sec NOTIFY IPStringChanged)
    Q_PROPERTY(int IP2Sec READ IP2Sec WRITE setIP2Sec NOTIFY IPStringChanged)
    Q_PROPERTY(int IP3Sec READ IP3Sec WRITE setIP3Sec NOTIFY IPStringChanged)
    Q_PROPERTY(int IP4Sec READ IP4Sec WRITE setIP4Sec NOTIFY IPStringChanged)
    Q_PROPERTY(bool WholeEnabled READ WholeEnabled WRITE setWholeEnabled NOTIFY WholeEnabledChanged)

public:
    explicit TRIPEdit(QWidget* parent = nullptr);

    // The four texts exactly as they stand, joined by "."; never fails.
    QString IPString() const;
    // Parts up to each "." are read as integers into octets 1..4; missing parts
    // give 0, parts beyond the fourth are ignored, values are held to 0..255.
    // Throws std::invalid_argument, with every field untouched, when a part is
    // not an integer (empty, letters, a trailing blank).
    void setIPString(const QString& text);

    // Octet n (1..4) read from its field's text. Throws std::invalid_argument
    // when the text is no integer (the user has emptied the field).
    int IPSec(int n) const;
    // Writes octet n as plain decimal; values above 255 become 255, below 0 become 0.
    void setIPSec(int n, int value);

    int IP1Sec() const { return IPSec(1); }
    int IP2Sec() const { return IPSec(2); }
    int IP3Sec() const { return IPSec(3); }
    int IP4Sec() const { return IPSec(4); }
    void setIP1Sec(int value) { setIPSec(1, value); }
    void setIP2Sec(int value) { setIPSec(2, value); }
    void setIP3Sec(int value) { setIPSec(3, value); }
    void setIP4Sec(int value) { setIPSec(4, value); }

    // The control's own enabled flag (not its parents').
    bool WholeEnabled() const;
    void setWholeEnabled(bool enabled);

    // What a screen reader calls the control ("IP Range From") and each of
    // its octets ("IP Range From, octet 1").
    void NameForScreenReaders(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Fills all four octets from a text of the form a.b.c.d (each part 0 to
    // 255, blanks around it ignored) and leaves the focus at the end of the
    // last one. False, with nothing changed, for any other text.
    bool FillWholeAddress(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    // The desktop's palette changes reach the application object only.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // After every change of a field's text by the user, and once after each
    // property write that changed the address.
    void IPStringChanged(const QString& ip);
    void WholeEnabledChanged(bool enabled);
    // The control refused a key or an octet; the system beep sounds with it.
    void beeped();

private:
    friend class TIPMaskEdit;

    enum class Step { Previous, Next };

    // An empty text counts as 0 and passes; otherwise the number must be 0..255.
    static bool PassesRangeCheck(const QString& text);

    TIPMaskEdit* Field(int n) const { return fields_[n - 1]; }
    void Beep();
    void LayOutChildren();
    // White with black ink and a 9-point font as designed, unless the
    // desktop's colours are dark: then its colours and its font.
    void ApplyDesktopLook();
    void ApplyColours();

    // Rules run by the fields.
    // True when the step moved the focus or refused the octet; false leaves the
    // key to the field's ordinary caret movement.
    bool OnKeyStep(TIPMaskEdit* field, Step step);
    void OnTextChanged(TIPMaskEdit* field);
    void OnExit(TIPMaskEdit* field);
    void MoveFocusTo(TIPMaskEdit* target);
    // Focus into the octet with the caret after its last digit.
    void MoveFocusToEnd(TIPMaskEdit* target);
    // True once when `field` is where the focus went by itself after a third
    // digit; any key or click in the control forgets it.
    bool TakeAutoMove(const TIPMaskEdit* field);

    std::array<TIPMaskEdit*, 4> fields_{};
    std::array<QLabel*, 3> dots_{};
    QSize size_;
    // The field the focus moved to after a third typed digit, until the next
    // key: a "." typed out of habit there must not move the focus again.
    TIPMaskEdit* autoMovedTo_ = nullptr;
    int writeDepth_ = 0;
    bool exiting_ = false;
};

}  // namespace vantor::widgets
