#include "NodeStatus.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace vantor::hostinfo {
namespace {

constexpr std::array<std::uint8_t, 3> kTypeClassPattern = {0x21, 0x00, 0x01};
constexpr std::size_t kNameCountOffset = 9;  // from the pattern
constexpr std::size_t kFirstEntryOffset = 10;
constexpr std::size_t kEntrySize = 18;
constexpr std::size_t kNameLength = 15;
constexpr std::size_t kMacLength = 6;
constexpr std::uint8_t kGroupFlag = 0x80;

constexpr std::uint8_t kSuffixWorkstation = 0x00;
constexpr std::uint8_t kSuffixServer = 0x20;
constexpr std::uint8_t kSuffixMessenger = 0x03;

// The pattern is looked for from offset 1: the first byte of a datagram can
// never start the answer record.
std::optional<std::size_t> FindTypeClass(std::span<const std::uint8_t> datagram) {
    for (std::size_t p = 1; p + kTypeClassPattern.size() <= datagram.size(); ++p) {
        if (datagram[p] == kTypeClassPattern[0] && datagram[p + 1] == kTypeClassPattern[1] &&
            datagram[p + 2] == kTypeClassPattern[2]) {
            return p;
        }
    }
    return std::nullopt;
}

// Bytes up to 0x20 (the control bytes and the blank) show as blanks; every
// other byte is read as Latin-1, one character each, so the text always keeps
// its 15 characters.
QString NameText(std::span<const std::uint8_t> nameBytes) {
    QString text(static_cast<qsizetype>(nameBytes.size()), u' ');
    for (std::size_t i = 0; i < nameBytes.size(); ++i) {
        const std::uint8_t byte = nameBytes[i];
        if (byte > 0x20) {
            text[static_cast<qsizetype>(i)] = QChar(byte);
        }
    }
    return text;
}

void ReadEntry(std::span<const std::uint8_t> entry, NodeStatusCells& cells) {
    const std::uint8_t suffix = entry[kNameLength];
    const bool group = (entry[kNameLength + 1] & kGroupFlag) != 0;
    std::optional<QString>* target = nullptr;
    if (group) {
        if (suffix == kSuffixWorkstation) {
            target = &cells.workGroup;
        }
    } else if (suffix == kSuffixServer) {
        target = &cells.hostName;
    } else if (suffix == kSuffixMessenger) {
        target = &cells.user;
    }
    if (target != nullptr) {
        *target = NameText(entry.first(kNameLength));
    }
}

}  // namespace

NodeStatusCells ReadNodeStatus(std::span<const std::uint8_t> datagram) {
    NodeStatusCells cells;
    const std::optional<std::size_t> p = FindTypeClass(datagram);
    if (!p || *p + kNameCountOffset >= datagram.size()) {
        return cells;
    }
    const std::size_t count = datagram[*p + kNameCountOffset];
    if (count == 0) {
        return cells;
    }
    const std::size_t firstEntry = *p + kFirstEntryOffset;
    const std::size_t available = datagram.size() - std::min(firstEntry, datagram.size());
    const std::size_t wholeEntries = std::min(count, available / kEntrySize);
    for (std::size_t k = 0; k < wholeEntries; ++k) {
        ReadEntry(datagram.subspan(firstEntry + k * kEntrySize, kEntrySize), cells);
    }
    const std::size_t macOffset = firstEntry + count * kEntrySize;
    if (macOffset + kMacLength <= datagram.size()) {
        cells.mac = FormatMac(datagram.subspan(macOffset).first<kMacLength>());
    }
    return cells;
}

bool ParseAnswer(engine::ResultRows& rows, std::span<const std::uint8_t> datagram,
                 const QString& address, bool holdZeroMac) {
    const int row = rows.FindResultRow(address);
    if (row < 0) {
        return false;
    }
    NodeStatusCells cells = ReadNodeStatus(datagram);
    constexpr std::array<std::uint8_t, 6> kZeroMac{};
    const bool zeroMacHeld = holdZeroMac && cells.mac == FormatMac(kZeroMac);
    if (zeroMacHeld) {
        cells.mac.reset();
    }
    const std::pair<const std::optional<QString>&, int> writes[] = {
        {cells.workGroup, engine::kColumnWorkGroup},
        {cells.hostName, engine::kColumnHostName},
        {cells.user, engine::kColumnUser},
        {cells.mac, engine::kColumnMac},
    };
    for (const auto& [text, column] : writes) {
        if (text) {
            rows.SetCell(row, column, *text);
        }
    }
    return zeroMacHeld;
}

QString FormatMac(std::span<const std::uint8_t, 6> unitId) {
    return QString::asprintf("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", unitId[0], unitId[1], unitId[2],
                             unitId[3], unitId[4], unitId[5]);
}

QString FormatSenderAddress(std::uint32_t networkOrder) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&networkOrder);
    return QString::asprintf("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

}  // namespace vantor::hostinfo
