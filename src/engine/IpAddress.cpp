#include "IpAddress.h"

#include <QLocale>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "net/Sockets.h"

namespace vantor::engine {
namespace {

bool IsDigitOfBase(QChar c, int base) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return true;
    }
    return base == 16 && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'));
}

// The standard text-to-integer conversion: optional sign, then decimal digits
// or hexadecimal after "$" or "0x", within a 32-bit integer. Surrounding
// blanks are not accepted.
std::optional<std::int64_t> ToInteger(const QString& text) {
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'-' || digits.front() == u'+')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.mid(1);
    } else if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (!IsDigitOfBase(c, base)) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    const qulonglong limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    if (!ok || magnitude > limit) {
        return std::nullopt;
    }
    const std::int64_t value =
        base == 16 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))
                   : static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

std::int64_t ToIntegerOrThrow(const QString& text) {
    if (auto value = ToInteger(text)) {
        return *value;
    }
    throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
}

}  // namespace

std::uint32_t IPToInt(const QString& text) {
    QString rest = text;
    std::uint32_t number = 0;
    for (int part = 0; part < 3; ++part) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0) {
            throw std::invalid_argument("'" + text.toStdString() + "' is not a valid IP address");
        }
        number = number * 256u + static_cast<std::uint32_t>(ToIntegerOrThrow(rest.left(dot)));
        rest = rest.mid(dot + 1);
    }
    return number * 256u + static_cast<std::uint32_t>(ToIntegerOrThrow(rest));
}

QString IntToIP(std::uint32_t number) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(number >> 24)
        .arg((number >> 16) & 0xFFu)
        .arg((number >> 8) & 0xFFu)
        .arg(number & 0xFFu);
}

QString IPSortKey(const QString& text) {
    // Trim removes blanks and control characters alike (everything up to U+0020).
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20) {
        ++first;
    }
    while (last > first && text[last - 1].unicode() <= 0x20) {
        --last;
    }
    QString rest = text.mid(first, last - first);
    int octets[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && !rest.isEmpty(); ++i) {
        qsizetype dot = rest.indexOf(u'.');
        if (dot < 0) {
            dot = rest.size();
        }
        const std::int64_t value = ToInteger(rest.left(dot).trimmed()).value_or(256);
        if (value >= 256) {
            return {};
        }
        octets[i] = static_cast<int>(static_cast<std::uint64_t>(value) & 0xFFu);
        rest = rest.mid(dot + 1);
    }
    return QString::asprintf("%3d.%3d.%3d.%3d", octets[0], octets[1], octets[2], octets[3]);
}

QString LookUpHostName(const QString& text) {
    const std::uint32_t address = net::InetAddr(text.toStdString());
    if (auto name = net::GetHostByAddr(address)) {
        return QString::fromStdString(*name);
    }
    return kNoNameText;
}

std::optional<QString> RangeTooLarge(std::uint32_t first, std::uint32_t last) {
    const std::uint64_t size = std::uint64_t{std::max(first, last)} - std::min(first, last) + 1;
    if (size <= kMaxScanAddresses) {
        return std::nullopt;
    }
    // In the user's own digit grouping: 1048576 is hard to read as a /12.
    const QLocale c;
    return QStringLiteral(
               "The range %1 - %2 holds %3 addresses; a scan takes at most %4 "
               "(a /12). Choose a smaller range.")
        .arg(IntToIP(first), IntToIP(last), c.toString(static_cast<qulonglong>(size)),
             c.toString(static_cast<qulonglong>(kMaxScanAddresses)));
}

}  // namespace vantor::engine
