#include "hostinfo/Mdns.h"

#include <arpa/inet.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>

namespace vantor::hostinfo {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kClassIn = 1;
// The top bit of an answer's class is mDNS's cache-flush bit.
constexpr std::uint16_t kClassMask = 0x7FFF;
constexpr std::size_t kMaxNameLength = 255;
constexpr int kMaxPointerJumps = 16;
constexpr int kMaxRecords = 64;

// The four labels d, c, b, a and "in-addr", "arpa".
QStringList ReverseLabels(std::uint32_t address) {
    const std::uint32_t host = ntohl(address);
    return {QString::number(host & 0xFF),
            QString::number((host >> 8) & 0xFF),
            QString::number((host >> 16) & 0xFF),
            QString::number(host >> 24),
            QStringLiteral("in-addr"),
            QStringLiteral("arpa")};
}

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool U16(std::size_t& at, std::uint16_t& value) const {
        if (at + 2 > data_.size()) {
            return false;
        }
        value = static_cast<std::uint16_t>((data_[at] << 8) | data_[at + 1]);
        at += 2;
        return true;
    }

    // Reads the name at `at` (following compression pointers, each only
    // backwards, at most kMaxPointerJumps) and moves `at` past it.
    bool Name(std::size_t& at, QStringList& labels) const {
        labels.clear();
        std::size_t position = at;
        std::size_t length = 0;
        int jumps = 0;
        bool jumped = false;
        for (;;) {
            if (position >= data_.size()) {
                return false;
            }
            const std::uint8_t size = data_[position];
            if ((size & 0xC0) == 0xC0) {
                if (position + 2 > data_.size() || ++jumps > kMaxPointerJumps) {
                    return false;
                }
                const std::size_t target = ((size & 0x3Fu) << 8) | data_[position + 1];
                if (target >= position) {
                    return false;
                }
                if (!jumped) {
                    at = position + 2;
                    jumped = true;
                }
                position = target;
                continue;
            }
            if ((size & 0xC0) != 0) {
                return false;
            }
            if (size == 0) {
                if (!jumped) {
                    at = position + 1;
                }
                return true;
            }
            length += size + 1u;
            if (length > kMaxNameLength || position + 1 + size > data_.size()) {
                return false;
            }
            QString label;
            if (!Label(data_.subspan(position + 1, size), label)) {
                return false;
            }
            labels << label;
            position += 1u + size;
        }
    }

private:
    // Printable text only: no control characters, no dots inside a label.
    static bool Label(std::span<const std::uint8_t> bytes, QString& label) {
        for (const std::uint8_t byte : bytes) {
            if (byte < 0x21 || byte == 0x7F || byte == '.') {
                return false;
            }
        }
        label = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size()));
        // Per character, not per UTF-16 unit: an emoji is two units, and
        // neither half of it is printable alone.
        const QList<uint> characters = label.toUcs4();
        return std::none_of(characters.begin(), characters.end(), [](uint c) {
            return c == QChar::ReplacementCharacter || !QChar::isPrint(static_cast<char32_t>(c));
        });
    }

    std::span<const std::uint8_t> data_;
};

bool SameName(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> MdnsReverseQuery(std::uint32_t address, std::uint16_t id) {
    std::vector<std::uint8_t> query = {static_cast<std::uint8_t>(id >> 8),
                                       static_cast<std::uint8_t>(id & 0xFF),
                                       0,
                                       0,  // a standard query
                                       0,
                                       1,  // one question
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0};
    for (const QString& label : ReverseLabels(address)) {
        const QByteArray bytes = label.toLatin1();
        query.push_back(static_cast<std::uint8_t>(bytes.size()));
        query.insert(query.end(), bytes.begin(), bytes.end());
    }
    query.insert(query.end(), {0, 0, kTypePtr, 0, kClassIn});
    return query;
}

std::optional<QString> ParseMdnsReverseAnswer(std::span<const std::uint8_t> datagram,
                                              std::uint32_t address, std::uint16_t id) {
    const Reader reader(datagram);
    std::size_t at = 0;
    std::uint16_t answerId = 0, flags = 0, questions = 0, answers = 0;
    if (datagram.size() < kHeaderSize || !reader.U16(at, answerId) || !reader.U16(at, flags) ||
        !reader.U16(at, questions) || !reader.U16(at, answers)) {
        return std::nullopt;
    }
    at = kHeaderSize;
    // A response (QR set), not truncated, no error; for this query.
    const bool isResponse = (flags & 0x8000) != 0 && (flags & 0x0200) == 0 && (flags & 0x000F) == 0;
    if (answerId != id || !isResponse || questions > kMaxRecords || answers > kMaxRecords) {
        return std::nullopt;
    }
    QStringList name;
    for (int q = 0; q < questions; ++q) {
        std::uint16_t type = 0, klass = 0;
        if (!reader.Name(at, name) || !reader.U16(at, type) || !reader.U16(at, klass)) {
            return std::nullopt;
        }
    }
    const QStringList wanted = ReverseLabels(address);
    for (int a = 0; a < answers; ++a) {
        std::uint16_t type = 0, klass = 0, ttlHigh = 0, ttlLow = 0, length = 0;
        if (!reader.Name(at, name) || !reader.U16(at, type) || !reader.U16(at, klass) ||
            !reader.U16(at, ttlHigh) || !reader.U16(at, ttlLow) || !reader.U16(at, length) ||
            at + length > datagram.size()) {
            return std::nullopt;
        }
        const std::size_t next = at + length;
        if (type == kTypePtr && (klass & kClassMask) == kClassIn && SameName(name, wanted)) {
            QStringList target;
            std::size_t data = at;
            if (!reader.Name(data, target) || data != next || target.isEmpty()) {
                return std::nullopt;
            }
            return target.join(QLatin1Char('.'));
        }
        at = next;
    }
    return std::nullopt;
}

}  // namespace vantor::hostinfo
