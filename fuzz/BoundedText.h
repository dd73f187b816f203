#pragma once

// What every text a reader takes off the wire must be: no longer than its
// bound in characters (so at most twice that in UTF-16 units), and free of
// C0 and C1 control characters.

#include <QString>

inline bool IsBoundedCleanText(const QString& text, int bound) {
    if (text.size() > 2 * bound) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0)) {
            return false;
        }
    }
    return true;
}
