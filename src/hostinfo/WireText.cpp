#include "hostinfo/WireText.h"

#include <QList>

namespace vantor::hostinfo {

QString CleanWireText(const QByteArray& bytes, int maxLength) {
    return CleanWireText(QString::fromUtf8(bytes), maxLength);
}

// Per character, not per UTF-16 unit: a character beyond the basic plane is
// two units, neither of them printable alone.
QString CleanWireText(const QString& text, int maxLength) {
    QString kept;
    int characters = 0;
    bool blank = false;
    for (const uint unit : text.toUcs4()) {
        const auto c = static_cast<char32_t>(unit);
        if (characters >= maxLength) {
            break;
        }
        if (QChar::isSpace(c)) {
            blank = !kept.isEmpty();
            continue;
        }
        if (c == QChar::ReplacementCharacter || !QChar::isPrint(c)) {
            continue;
        }
        if (blank && characters + 1 < maxLength) {
            kept += QLatin1Char(' ');
            ++characters;
        }
        blank = false;
        kept += QString::fromUcs4(&c, 1);
        ++characters;
    }
    return kept;
}

}  // namespace vantor::hostinfo
