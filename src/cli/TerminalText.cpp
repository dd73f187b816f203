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

}  // namespace vantor::cli
