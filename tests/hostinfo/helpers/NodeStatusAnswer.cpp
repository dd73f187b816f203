#include "NodeStatusAnswer.h"

namespace vantor::test {

std::vector<std::uint8_t> NodeStatusAnswer(const std::vector<NameEntry>& entries, const Mac& mac,
                                           int announcedCount, std::size_t trailing) {
    std::vector<std::uint8_t> out = {
        0x00, 0x00,  // transaction
        0x84, 0x00,  // response, authoritative
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x20,  // encoded "*" name
    };
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), 30, 'A');
    out.push_back(0x00);
    out.insert(out.end(), {0x00, 0x21, 0x00, 0x01});  // NBSTAT, IN
    out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});  // TTL
    const std::size_t dataLength = 1 + entries.size() * 18 + 6 + trailing;
    out.push_back(static_cast<std::uint8_t>(dataLength >> 8));
    out.push_back(static_cast<std::uint8_t>(dataLength & 0xFF));
    out.push_back(static_cast<std::uint8_t>(announcedCount >= 0 ? announcedCount : entries.size()));
    for (const NameEntry& entry : entries) {
        std::string name = entry.name.substr(0, 15);
        name.resize(15, ' ');
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(entry.suffix);
        out.push_back(entry.group ? 0x84 : 0x04);  // group bit, active
        out.push_back(0x00);
    }
    out.insert(out.end(), mac.begin(), mac.end());
    out.insert(out.end(), trailing, 0x00);
    return out;
}

}  // namespace vantor::test
