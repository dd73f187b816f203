#pragma once

// Builds node-status answers the way a NetBIOS name service sends them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::test {

struct NameEntry {
    std::string name;  // up to 15 bytes, padded with blanks
    std::uint8_t suffix = 0x00;
    bool group = false;
};

using Mac = std::array<std::uint8_t, 6>;

// Header, question name, type NBSTAT, class IN, TTL, length, the count N (by
// default the number of entries), the entries, the unit ID and `trailing`
// bytes of statistics.
std::vector<std::uint8_t> NodeStatusAnswer(const std::vector<NameEntry>& entries, const Mac& mac,
                                           int announcedCount = -1, std::size_t trailing = 40);

// Offset of the name count N in an answer built above.
inline constexpr std::size_t kNameCountOffsetInAnswer = 56;

}  // namespace vantor::test
