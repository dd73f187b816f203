#include "app/SafeText.h"

namespace vantor::app {

bool IsControlCharacter(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool IsLineOrParagraphSeparator(char16_t c) {
    return c == 0x2028 || c == 0x2029;
}

QString FileSafe(const QString& text) {
    QString safe = text;
    safe.remove(QChar(u'\0'));
    for (QChar& c : safe) {
        if ((c.unicode() >= 0x80 && c.unicode() <= 0x9F) ||
            IsLineOrParagraphSeparator(c.unicode())) {
            c = QChar::ReplacementCharacter;
        }
    }
    return safe;
}

}  // namespace vantor::app
