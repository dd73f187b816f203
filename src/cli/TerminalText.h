#pragma once

// Text from the network, list files and the command line can hold control
// characters; on a terminal an ESC [2J would clear the screen.

#include <QByteArray>
#include <QString>

namespace vantor::cli {

// The text with every control character (C0, DEL, C1) and U+2028/U+2029
// replaced by U+FFFD; line feeds stay when keepLineFeeds is set.
QString TerminalSafe(const QString& text, bool keepLineFeeds = false);

// The text without NUL characters, for JSON (which escapes the rest).
QString WithoutNul(const QString& text);

// JSON as QJsonDocument writes it, with C1 controls and U+2028/U+2029
// escaped as \uXXXX: the same text for a JSON reader, inert on a terminal.
QByteArray JsonWithUnsafeCharactersEscaped(const QByteArray& json);

}  // namespace vantor::cli
