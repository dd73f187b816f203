#pragma once

// Text from the network, list files and the command line can hold control
// characters; on a terminal an ESC [2J would clear the screen.

#include <QByteArray>
#include <QString>

#include "app/ChangesJson.h"

namespace vantor::cli {

// The text with every control character (C0, DEL, C1) and U+2028/U+2029
// replaced by U+FFFD; line feeds stay when keepLineFeeds is set.
QString TerminalSafe(const QString& text, bool keepLineFeeds = false);

using app::JsonWithUnsafeCharactersEscaped;
using app::WithoutNul;

}  // namespace vantor::cli
