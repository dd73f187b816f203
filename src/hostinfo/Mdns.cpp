#include "hostinfo/Mdns.h"

#include <arpa/inet.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>

#include "hostinfo/DnsWire.h"

namespace vantor::hostinfo {
namespace {

// The four labels d, c, b, a and "in-addr", "arpa".
DnsName ReverseLabels(std::uint32_t address) {
    const std::uint32_t host = ntohl(address);
    return {QByteArray::number(host & 0xFF),
            QByteArray::number((host >> 8) & 0xFF),
            QByteArray::number((host >> 16) & 0xFF),
            QByteArray::number(host >> 24),
            QByteArrayLiteral("in-addr"),
            QByteArrayLiteral("arpa")};
}

// Printable text only: no control characters, no dots inside a label.
bool Label(const QByteArray& bytes, QString& label) {
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x21 || byte == 0x7F || byte == '.') {
            return false;
        }
    }
    label = QString::fromUtf8(bytes);
    // Per character, not per UTF-16 unit: an emoji is two units, and
    // neither half of it is printable alone.
    const QList<uint> characters = label.toUcs4();
    return std::none_of(characters.begin(), characters.end(), [](uint c) {
        return c == QChar::ReplacementCharacter || !QChar::isPrint(static_cast<char32_t>(c));
    });
}

std::optional<QString> HostName(const DnsName& name) {
    if (name.isEmpty()) {
        return std::nullopt;
    }
    QStringList labels;
    for (const QByteArray& bytes : name) {
        QString label;
        if (!Label(bytes, label)) {
            return std::nullopt;
        }
        labels << label;
    }
    return labels.join(QLatin1Char('.'));
}

}  // namespace

std::vector<std::uint8_t> MdnsReverseQuery(std::uint32_t address, std::uint16_t id) {
    return DnsQuery(id, {{ReverseLabels(address).join('.'), kDnsTypePtr}});
}

std::optional<QString> ParseMdnsReverseAnswer(std::span<const std::uint8_t> datagram,
                                              std::uint32_t address, std::uint16_t id) {
    const DnsWire wire(datagram);
    DnsHeader header;
    // A response, not truncated, no error; for this query.
    if (!ReadDnsHeader(wire, header) || header.id != id || !header.IsAnswer() ||
        header.IsTruncated() || header.questions > kDnsMaxRecords ||
        header.answers > kDnsMaxRecords) {
        return std::nullopt;
    }
    std::size_t at = kDnsHeaderSize;
    if (!SkipDnsQuestions(wire, at, header.questions)) {
        return std::nullopt;
    }
    const DnsName wanted = ReverseLabels(address);
    for (int a = 0; a < header.answers; ++a) {
        DnsRecord record;
        if (!ReadDnsRecord(wire, at, record)) {
            return std::nullopt;
        }
        if (record.type == kDnsTypePtr && record.IsInternet() && SameDnsName(record.name, wanted)) {
            DnsName target;
            std::size_t data = record.data;
            if (!wire.Name(data, target) || data != record.next) {
                return std::nullopt;
            }
            return HostName(target);
        }
    }
    return std::nullopt;
}

}  // namespace vantor::hostinfo
