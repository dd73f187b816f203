#include "cli/Messages.h"

#include "cli/Request.h"
#include "cli/TerminalText.h"

namespace vantor::cli {

QString Excerpt(const QString& text) {
    constexpr qsizetype kMaxCharacters = 40;
    qsizetype end = 0;
    for (qsizetype characters = 0; end < text.size() && characters < kMaxCharacters; ++characters) {
        end += text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
    }
    return end == text.size() ? text : text.first(end) + QChar(0x2026);
}

void Say(CommandLineIo& io, const QString& text) {
    io.err->write((TerminalSafe(text, true) + QLatin1Char('\n')).toUtf8());
}

void SayError(CommandLineIo& io, const QString& text) {
    Say(io, kCommandName + QStringLiteral(": ") + text);
}

}  // namespace vantor::cli
