#include "cli/TerminalText.h"

namespace vantor::cli {
namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

QString TerminalSafe(const QString& text, bool keepLineFeeds) {
    QString safe = text;
    for (QChar& c : safe) {
        if (IsControl(c.unicode()) && !(keepLineFeeds && c == QLatin1Char('\n'))) {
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

}  // namespace vantor::cli
