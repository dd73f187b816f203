#include "cli/Targets.h"

#include <QRegularExpression>
#include <algorithm>

#include "cli/Messages.h"
#include "engine/IpAddress.h"
#include "net/Sockets.h"

namespace vantor::cli {
namespace {

constexpr int kMaxHostNameLength = 253;

// Strict dotted form: four decimal numbers 0-255 of one to three digits.
std::optional<std::uint32_t> ParseDottedAddress(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (int part = 1; part <= 4; ++part) {
        const int octet = match.captured(part).toInt();
        if (octet > 255) {
            return std::nullopt;
        }
        address = (address << 8) | static_cast<std::uint32_t>(octet);
    }
    return address;
}

// A name as DNS and /etc/hosts hold them: labels of letters, digits, "-" and
// "_", and a last label that is not a number, so that a mistyped address is
// never looked up as a name. Forms the resolver would read as numbers
// ("0x7f000001") are no names either.
bool IsHostName(const QString& text) {
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$"));
    static const QRegularExpression letter(QStringLiteral("[A-Za-z_]"));
    QString name = text;
    if (name.endsWith(QLatin1Char('.'))) {
        name.chop(1);
    }
    if (name.isEmpty() || name.size() > kMaxHostNameLength) {
        return false;
    }
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch()) {
            return false;
        }
    }
    return letter.match(labels.last()).hasMatch() &&
           net::InetAddr(text.toStdString()) == net::kInaddrNone;
}

QString NotAnAddress(const QString& target, const QString& part) {
    return QStringLiteral(
               "bad target \"%1\": \"%2\" is not an IPv4 address "
               "(four numbers 0-255 separated by dots) or a host name")
        .arg(Excerpt(target), Excerpt(part));
}

std::optional<ParsedTarget> MakeInterval(std::uint32_t start, std::uint32_t end,
                                         const QString& text, QString* error) {
    const std::uint32_t low = std::min(start, end);
    const std::uint32_t high = std::max(start, end);
    const std::uint64_t size = std::uint64_t{high} - low + 1;
    if (size > kMaxTargetAddresses) {
        *error =
            QStringLiteral("\"%1\" holds %2 addresses; a scan takes at most %3 (a /12)")
                .arg(Excerpt(text), QString::number(size), QString::number(kMaxTargetAddresses));
        return std::nullopt;
    }
    return ParsedTarget{AddressInterval{low, high}, {}};
}

std::optional<ParsedTarget> ParseBlock(const QString& text, QString* error) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString base = text.left(slash).trimmed();
    const QString prefixText = text.mid(slash + 1).trimmed();
    const auto address = ParseDottedAddress(base);
    if (!address) {
        *error = NotAnAddress(text, base);
        return std::nullopt;
    }
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,2}$"));
    const int prefix = digits.match(prefixText).hasMatch() ? prefixText.toInt() : -1;
    if (prefix < 0 || prefix > 32) {
        *error =
            QStringLiteral("bad target \"%1\": the prefix length must be a number from 0 to 32")
                .arg(Excerpt(text));
        return std::nullopt;
    }
    const std::uint64_t blockSize = std::uint64_t{1} << (32 - prefix);
    const auto network = static_cast<std::uint32_t>(*address & ~(blockSize - 1));
    auto first = std::uint64_t{network};
    std::uint64_t last = first + blockSize - 1;
    if (prefix < 31) {
        ++first;
        --last;
    }
    return MakeInterval(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last), text,
                        error);
}

std::optional<ParsedTarget> ParseSpan(const QString& text, QString* error) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 2) {
        *error = QStringLiteral("bad target \"%1\": use one \"-\" between the two ends")
                     .arg(Excerpt(text));
        return std::nullopt;
    }
    const QString left = parts[0].trimmed();
    const QString right = parts[1].trimmed();
    const auto start = ParseDottedAddress(left);
    if (!start) {
        *error = NotAnAddress(text, left);
        return std::nullopt;
    }
    static const QRegularExpression lastOctet(QStringLiteral("^[0-9]{1,3}$"));
    if (lastOctet.match(right).hasMatch() && right.toInt() <= 255) {
        const std::uint32_t end =
            (*start & 0xFFFFFF00u) | static_cast<std::uint32_t>(right.toInt());
        return MakeInterval(*start, end, text, error);
    }
    const auto end = ParseDottedAddress(right);
    if (!end) {
        *error = NotAnAddress(text, right);
        return std::nullopt;
    }
    return MakeInterval(*start, *end, text, error);
}

std::optional<std::uint32_t> ResolveName(const QString& name, QString* error) {
    const auto entry = net::GetHostByName(name.toStdString());
    if (!entry || entry->addresses.empty()) {
        *error = QStringLiteral("cannot resolve \"%1\" to an IPv4 address").arg(Excerpt(name));
        return std::nullopt;
    }
    return engine::IPToInt(QString::fromStdString(net::InetNtoa(entry->addresses.front())));
}

}  // namespace

std::optional<ParsedTarget> ParseTarget(const QString& text, QString* error) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *error = QStringLiteral("a target is empty");
        return std::nullopt;
    }
    if (trimmed.contains(QLatin1Char('/'))) {
        return ParseBlock(trimmed, error);
    }
    if (IsHostName(trimmed)) {
        return ParsedTarget{std::nullopt, trimmed};
    }
    if (trimmed.contains(QLatin1Char('-'))) {
        return ParseSpan(trimmed, error);
    }
    const auto address = ParseDottedAddress(trimmed);
    if (!address) {
        *error = NotAnAddress(trimmed, trimmed);
        return std::nullopt;
    }
    return MakeInterval(*address, *address, trimmed, error);
}

QStringList JoinSpacedRanges(const QStringList& words) {
    QStringList targets;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("-") && !targets.isEmpty() && i + 1 < words.size()) {
            targets.last() += QStringLiteral("-") + words[++i];
        } else {
            targets << words[i];
        }
    }
    return targets;
}

std::optional<QStringList> ReadTargetLines(QIODevice& device, QString* error) {
    QStringList lines;
    qint64 total = 0;
    // An empty read is the end: a pipe's reads block until data or its end.
    for (QByteArray line; !(line = device.readLine(kMaxTargetsFileBytes + 1)).isEmpty();) {
        total += line.size();
        if (total > kMaxTargetsFileBytes) {
            *error = QStringLiteral("the targets file holds more than %1 bytes")
                         .arg(kMaxTargetsFileBytes);
            return std::nullopt;
        }
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty() && !text.startsWith(QLatin1Char('#'))) {
            lines << text;
        }
    }
    return lines;
}

bool TargetSet::Add(const QString& text, QString* error) {
    const auto target = ParseTarget(text, error);
    if (!target) {
        return false;
    }
    if (target->interval) {
        intervals_.push_back(*target->interval);
        return true;
    }
    const auto address = ResolveName(target->hostName, error);
    if (!address) {
        return false;
    }
    intervals_.emplace_back(*address, *address);
    return true;
}

bool TargetSet::Finish(QString* error) {
    if (intervals_.empty()) {
        *error = QStringLiteral(
            "nothing to scan: give targets such as 192.168.1.0/24, 192.168.1.1-254 or "
            "server.lan, -f FILE, --list FILE, --interface NAME or --local");
        return false;
    }
    std::sort(intervals_.begin(), intervals_.end());
    std::vector<AddressInterval> merged;
    for (const AddressInterval& next : intervals_) {
        if (!merged.empty() &&
            std::uint64_t{next.first} <= std::uint64_t{merged.back().second} + 1) {
            merged.back().second = std::max(merged.back().second, next.second);
        } else {
            merged.push_back(next);
        }
    }
    intervals_ = std::move(merged);
    size_ = 0;
    for (const AddressInterval& interval : intervals_) {
        size_ += std::uint64_t{interval.second} - interval.first + 1;
    }
    if (size_ > kMaxTargetAddresses) {
        *error = QStringLiteral("the targets hold %1 addresses; a scan takes at most %2 (a /12)")
                     .arg(size_)
                     .arg(kMaxTargetAddresses);
        return false;
    }
    return true;
}

}  // namespace vantor::cli
