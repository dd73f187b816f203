#pragma once

// Where a command-line run reads and writes, and its messages.

#include <QIODevice>
#include <QString>

namespace vantor::cli {

struct CommandLineIo {
    QIODevice* out = nullptr;  // results
    QIODevice* err = nullptr;  // messages and the progress bar
    QIODevice* in = nullptr;   // targets with "-f -"
    bool outIsTerminal = false;
    // The progress bar is drawn only on a terminal ...
    bool errIsTerminal = false;
    // ... and without escape sequences on one that takes none (TERM unset or "dumb").
    bool terminalTakesEscapes = true;
    int terminalColumns = 80;
};

// Input quoted in a message: at most a few dozen characters, "…" where it
// is cut, so that a bad line of megabytes does not become megabytes of
// messages.
QString Excerpt(const QString& text);

// One line on the error stream, control characters made harmless.
void Say(CommandLineIo& io, const QString& text);
// The same, prefixed with the command's name.
void SayError(CommandLineIo& io, const QString& text);

}  // namespace vantor::cli
