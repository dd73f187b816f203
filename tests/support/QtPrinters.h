#pragma once

// Readable failure output for Qt texts in GoogleTest messages. QString lives
// in the global namespace, so this is where GoogleTest looks for it.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
