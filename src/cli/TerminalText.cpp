#include "cli/TerminalText.h"

#include "app/SafeText.h"

namespace vantor::cli {

QString TerminalSafe(const QString& text, bool keepLineFeeds) {
    QString safe = text;
    for (QChar& c : safe) {
        const bool unsafe =
            app::IsControlCharacter(c.unicode()) || app::IsLineOrParagraphSeparator(c.unicode());
        if (unsafe && !(keepLineFeeds && c == QLatin1Char('\n'))) {
            c = QChar::ReplacementCharacter;
        }
    }
    return safe;
}

QString WithoutNul(const QString& text) {
    QString clean = text;
    clean.remove(QChar(u'\0'));
    return clean;
}

QByteArray JsonWithUnsafeCharactersEscaped(const QByteArray& json) {
    QByteArray escaped;
    escaped.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto lead = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        const auto third = i + 2 < json.size() ? static_cast<unsigned char>(json[i + 2]) : 0;
        // In valid UTF-8 these are lead bytes, so no character is cut.
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped += "\\u00" + QByteArray::number(next, 16).toUpper();
            i += 1;
        } else if (lead == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            escaped += third == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            escaped += json[i];
        }
    }
    return escaped;
}

}  // namespace vantor::cli
