#pragma once

// Reading DNS messages as they come off the wire, for the unicast mDNS
// readers: every field, name, label and compression pointer is checked to
// lie within the datagram. Pointers may only point backwards and are
// followed a bounded number of times, so a name can neither loop nor grow
// beyond what DNS allows.

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantor::hostinfo {

inline constexpr std::size_t kDnsHeaderSize = 12;
inline constexpr std::uint16_t kDnsTypePtr = 12;
inline constexpr std::uint16_t kDnsTypeTxt = 16;
inline constexpr std::uint16_t kDnsClassIn = 1;
// The top bit of an answer's class is mDNS's cache-flush bit.
inline constexpr std::uint16_t kDnsClassMask = 0x7FFF;
inline constexpr int kDnsMaxRecords = 64;

using DnsName = QList<QByteArray>;  // its labels as sent, without the root

class DnsWire {
public:
    explicit DnsWire(std::span<const std::uint8_t> data) : data_(data) {}

    [[nodiscard]] std::size_t Size() const { return data_.size(); }
    [[nodiscard]] std::span<const std::uint8_t> Bytes(std::size_t at, std::size_t length) const {
        return data_.subspan(at, length);
    }

    bool U16(std::size_t& at, std::uint16_t& value) const;

    // Reads the name at `at` and moves `at` past it.
    bool Name(std::size_t& at, DnsName& labels) const;

private:
    std::span<const std::uint8_t> data_;
};

// The header fields a reader checks before the records.
struct DnsHeader {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::uint16_t questions = 0;
    std::uint16_t answers = 0;
    std::uint16_t authorities = 0;
    std::uint16_t additionals = 0;

    // A response with no error code.
    [[nodiscard]] bool IsAnswer() const { return (flags & 0x8000) != 0 && (flags & 0x000F) == 0; }
    [[nodiscard]] bool IsTruncated() const { return (flags & 0x0200) != 0; }
};

bool ReadDnsHeader(const DnsWire& wire, DnsHeader& header);

// One resource record; `data` is where its data begins, `next` where the
// record after it begins.
struct DnsRecord {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t klass = 0;
    std::size_t data = 0;
    std::size_t next = 0;

    [[nodiscard]] bool IsInternet() const { return (klass & kDnsClassMask) == kDnsClassIn; }
};

// Moves `at` past the question section.
bool SkipDnsQuestions(const DnsWire& wire, std::size_t& at, int count);
bool ReadDnsRecord(const DnsWire& wire, std::size_t& at, DnsRecord& record);

// A query with the given questions (names as dotted text, each with its
// type, class IN).
struct DnsQuestion {
    QByteArray name;
    std::uint16_t type = kDnsTypePtr;
};
std::vector<std::uint8_t> DnsQuery(std::uint16_t id, const QList<DnsQuestion>& questions);

bool SameDnsName(const DnsName& a, const DnsName& b);

}  // namespace vantor::hostinfo
