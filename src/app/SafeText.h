#pragma once

// Host names and other cells come from the network. Written to a file or a
// pipe they are shown later by `cat` or `less` on a terminal, which acts on
// C1 controls (U+009B starts an escape sequence like ESC [) and where
// U+2028 and U+2029 break lines that are not there.

#include <QString>

namespace vantor::app {

// C0 controls, DEL and C1 controls.
bool IsControlCharacter(char16_t c);

// U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR.
bool IsLineOrParagraphSeparator(char16_t c);

// The text for files and pipes: NUL dropped (CSV and JSON readers stop at
// one), C1 controls and the two separators replaced by U+FFFD.
QString FileSafe(const QString& text);

}  // namespace vantor::app
