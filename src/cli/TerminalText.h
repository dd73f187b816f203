#pragma once

// Text from the network, list files and the command line can hold control
// characters; on a terminal an ESC [2J would clear the screen.

#include <QString>

namespace vantor::cli {

// The text with every control character (C0, DEL, C1) replaced by U+FFFD;
// line feeds stay when keepLineFeeds is set.
QString TerminalSafe(const QString& text, bool keepLineFeeds = false);

// The text without NUL characters, for CSV and JSON.
QString WithoutNul(const QString& text);

}  // namespace vantor::cli
