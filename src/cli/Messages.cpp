#include "cli/Messages.h"

#include "cli/Request.h"
#include "cli/TerminalText.h"

namespace vantor::cli {

void Say(CommandLineIo& io, const QString& text) {
    io.err->write((TerminalSafe(text, true) + QLatin1Char('\n')).toUtf8());
}

void SayError(CommandLineIo& io, const QString& text) {
    Say(io, kCommandName + QStringLiteral(": ") + text);
}

}  // namespace vantor::cli
