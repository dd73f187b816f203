#pragma once

// The forms an IPv4 address takes in the system: dotted text, a 32-bit number
// whose first octet is the most significant byte, and a padded text ("%3d" per
// octet) that sorts in numeric order.

#include <QString>
#include <cstdint>
#include <optional>

namespace vantor::engine {

// Shown when an address has no reverse name.
inline const QString kNoNameText = QStringLiteral("[不知]");

// Dotted text to address number. Octets above 255 carry into the next one
// (10.0.0.256 is 10.0.1.0). Throws std::invalid_argument, naming the
// offending text, when a part is not an integer or fewer than four parts exist.
std::uint32_t IPToInt(const QString& text);

// Address number to dotted text; never fails.
QString IntToIP(std::uint32_t number);

// The most addresses one scan covers (a /12): every address of a range may
// get a row, and a larger range grows to gigabytes of them.
inline constexpr std::uint64_t kMaxScanAddresses = std::uint64_t{1} << 20;

// For a range (both ends included, in either order) of more than
// kMaxScanAddresses addresses, the message that refuses it; otherwise nothing.
std::optional<QString> RangeTooLarge(std::uint32_t first, std::uint32_t last);

// The padded sort form, 15 characters, or the empty text for a text that is not
// a usable address (which sorts before every address).
QString IPSortKey(const QString& text);

// Reverse lookup; the no-name text when the address has no name or the text is
// not a dotted address. Blocks for as long as the resolver takes.
QString LookUpHostName(const QString& text);

}  // namespace vantor::engine
