#include "widgets/OctetInput.h"

#include <QStringList>
#include <algorithm>
#include <climits>

namespace vantor::widgets {

// Decimal integer as the address texts are read: optional leading blanks, an
// optional sign, then digits only; anything else (a trailing blank, letters, an
// empty text, a value beyond int) is no integer.
std::optional<int> ParseInteger(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

bool IsAsciiDigits(QStringView text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A whole address as people paste or type it: four parts of one to three
// plain digits, each 0 to 255, joined by dots; blanks around it are ignored.
std::optional<std::array<int, kOctetFields>> WholeAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != kOctetFields) {
        return std::nullopt;
    }
    std::array<int, kOctetFields> octets{};
    for (int i = 0; i < kOctetFields; ++i) {
        const QString& part = parts[i];
        if (part.size() > kOctetDigits || !IsAsciiDigits(part) || part.toInt() > kOctetMax) {
            return std::nullopt;
        }
        octets[i] = part.toInt();
    }
    return octets;
}

// Typed text that never enters a field: every printable character but the
// digits (including those from 127 up, which the range check could not read).
bool IsDroppedText(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return code >= 32 && code != 127 && (code < u'0' || code > u'9');
    });
}

// The field's view of a key press. The main keyboard's "." and the keypad's
// decimal point act as Right, so does Space; navigation keys other than Left
// and Right, letters, function keys F1-F15, the keypad's digits and operators
// and the system keys are refused. Everything else is ordinary editing.
KeyKind ClassifyKey(const QKeyEvent& event) {
    const int key = event.key();
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) {
            return KeyKind::Refuse;
        }
        switch (key) {
            case Qt::Key_Asterisk:
            case Qt::Key_Plus:
            case Qt::Key_Minus:
            case Qt::Key_Slash:
                return KeyKind::Refuse;
            case Qt::Key_Comma:  // the decimal separator in some layouts
                return KeyKind::Next;
            default:
                break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return KeyKind::Refuse;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F15) {
        return KeyKind::Refuse;
    }
    switch (key) {
        case Qt::Key_Period:
        case Qt::Key_Space:
        case Qt::Key_Right:
            return KeyKind::Next;
        case Qt::Key_Left:
            return KeyKind::Previous;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Select:
        case Qt::Key_Print:
        case Qt::Key_Printer:
        case Qt::Key_SysReq:
        case Qt::Key_Execute:
        case Qt::Key_Insert:
        case Qt::Key_Help:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Menu:
        case Qt::Key_Sleep:
            return KeyKind::Refuse;
        default:
            return KeyKind::Pass;
    }
}

bool IsModifierKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
            return true;
        default:
            return false;
    }
}

// The main keyboard's "." or the keypad's decimal point.
bool IsDotKey(const QKeyEvent& event) {
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    return event.key() == Qt::Key_Period || (keypad && event.key() == Qt::Key_Comma);
}

}  // namespace vantor::widgets
