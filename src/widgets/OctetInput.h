#pragma once

// What typed keys and texts mean to the four octet fields of the address
// edit: the rules alone, so that the control keeps only its behaviour.

#include <QKeyEvent>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace vantor::widgets {

inline constexpr int kOctetFields = 4;
inline constexpr int kOctetDigits = 3;
inline constexpr int kOctetMax = 255;

// Decimal integer as the address texts are read: optional leading blanks, an
// optional sign, then digits only; anything else is no integer.
std::optional<int> ParseInteger(QStringView text);

// One or more of the digits 0-9 and nothing else.
bool IsAsciiDigits(QStringView text);

// A whole address as people paste or type it (a.b.c.d); nothing otherwise.
std::optional<std::array<int, kOctetFields>> WholeAddress(const QString& text);

// Typed text that never enters a field.
bool IsDroppedText(const QString& text);

enum class KeyKind { Pass, Refuse, Next, Previous };

// The field's view of a key press.
KeyKind ClassifyKey(const QKeyEvent& event);

bool IsModifierKey(int key);

// The main keyboard's "." or the keypad's decimal point.
bool IsDotKey(const QKeyEvent& event);

}  // namespace vantor::widgets
