#include "hostinfo/DnsWire.h"

namespace vantor::hostinfo {
namespace {

constexpr std::size_t kMaxNameLength = 255;
constexpr int kMaxPointerJumps = 16;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

bool DnsWire::U16(std::size_t& at, std::uint16_t& value) const {
    if (at + 2 > data_.size()) {
        return false;
    }
    value = static_cast<std::uint16_t>((data_[at] << 8) | data_[at + 1]);
    at += 2;
    return true;
}

bool DnsWire::Name(std::size_t& at, DnsName& labels) const {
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
        labels << QByteArray(reinterpret_cast<const char*>(data_.data() + position + 1), size);
        position += 1u + size;
    }
}

bool ReadDnsHeader(const DnsWire& wire, DnsHeader& header) {
    std::size_t at = 0;
    return wire.Size() >= kDnsHeaderSize && wire.U16(at, header.id) && wire.U16(at, header.flags) &&
           wire.U16(at, header.questions) && wire.U16(at, header.answers) &&
           wire.U16(at, header.authorities) && wire.U16(at, header.additionals);
}

bool SkipDnsQuestions(const DnsWire& wire, std::size_t& at, int count) {
    DnsName name;
    for (int q = 0; q < count; ++q) {
        std::uint16_t type = 0, klass = 0;
        if (!wire.Name(at, name) || !wire.U16(at, type) || !wire.U16(at, klass)) {
            return false;
        }
    }
    return true;
}

bool ReadDnsRecord(const DnsWire& wire, std::size_t& at, DnsRecord& record) {
    std::uint16_t ttlHigh = 0, ttlLow = 0, length = 0;
    if (!wire.Name(at, record.name) || !wire.U16(at, record.type) || !wire.U16(at, record.klass) ||
        !wire.U16(at, ttlHigh) || !wire.U16(at, ttlLow) || !wire.U16(at, length) ||
        at + length > wire.Size()) {
        return false;
    }
    record.data = at;
    record.next = at + length;
    at = record.next;
    return true;
}

std::vector<std::uint8_t> DnsQuery(std::uint16_t id, const QList<DnsQuestion>& questions) {
    std::vector<std::uint8_t> query;
    PutU16(query, id);
    PutU16(query, 0);  // a standard query
    PutU16(query, static_cast<std::uint16_t>(questions.size()));
    query.insert(query.end(), 6, 0);
    for (const DnsQuestion& question : questions) {
        for (const QByteArray& label : question.name.split('.')) {
            query.push_back(static_cast<std::uint8_t>(label.size()));
            query.insert(query.end(), label.begin(), label.end());
        }
        query.push_back(0);
        PutU16(query, question.type);
        PutU16(query, kDnsClassIn);
    }
    return query;
}

bool SameDnsName(const DnsName& a, const DnsName& b) {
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

}  // namespace vantor::hostinfo
