#include "BannerText.h"

#include <QList>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace vantor::hostinfo {

namespace {

// Longest reference looked at: "&#x10FFFF;" and every name below fit.
constexpr qsizetype kLongestReference = 10;

// The names routers and printers put in their titles; the rest of HTML's
// thousands stay as written.
constexpr std::array<std::pair<std::u16string_view, char32_t>, 15> kNamedReferences{{
    {u"amp", U'&'},
    {u"lt", U'<'},
    {u"gt", U'>'},
    {u"quot", U'"'},
    {u"apos", U'\''},
    {u"nbsp", U'\u00A0'},
    {u"copy", U'\u00A9'},
    {u"reg", U'\u00AE'},
    {u"trade", U'\u2122'},
    {u"ndash", U'\u2013'},
    {u"mdash", U'\u2014'},
    {u"middot", U'\u00B7'},
    {u"hellip", U'\u2026'},
    {u"laquo", U'\u00AB'},
    {u"raquo", U'\u00BB'},
}};

bool IsDropped(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format ||
           category == QChar::Other_Surrogate;
}

bool IsValidCharacter(char32_t c) {
    return c > 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

int DigitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (base == 16 && u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (base == 16 && u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The character "#233", "#xE9" or "amp" stands for; nothing for anything else.
std::optional<char32_t> Referenced(QStringView name) {
    if (name.startsWith(u'#')) {
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        const QStringView digits = name.mid(hex ? 2 : 1);
        const int base = hex ? 16 : 10;
        char32_t value = 0;
        for (const QChar digit : digits) {
            const int v = DigitValue(digit, base);
            if (v < 0) {
                return std::nullopt;
            }
            value = value * static_cast<char32_t>(base) + static_cast<char32_t>(v);
        }
        if (digits.isEmpty() || !IsValidCharacter(value)) {
            return std::nullopt;
        }
        return value;
    }
    for (const auto& [entity, character] : kNamedReferences) {
        if (name == QStringView(entity.data(), static_cast<qsizetype>(entity.size()))) {
            return character;
        }
    }
    return std::nullopt;
}

}  // namespace

QString CleanBannerText(const QString& text, qsizetype limit) {
    QString out;
    qsizetype kept = 0;
    bool blankPending = false;
    for (const char32_t c : text.toUcs4()) {
        if (kept >= limit) {
            break;
        }
        if (QChar::isSpace(c)) {
            blankPending = !out.isEmpty();
            continue;
        }
        if (IsDropped(c)) {
            continue;
        }
        if (blankPending) {
            if (kept + 1 >= limit) {
                break;
            }
            out += u' ';
            ++kept;
            blankPending = false;
        }
        out += QStringView(QChar::fromUcs4(c));
        ++kept;
    }
    return out;
}

QString DecodeHtmlEntities(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype amp = text.indexOf(u'&', at);
        if (amp < 0) {
            out += QStringView(text).mid(at);
            break;
        }
        out += QStringView(text).mid(at, amp - at);
        const qsizetype semicolon = text.indexOf(u';', amp + 1);
        const auto character = semicolon > amp + 1 && semicolon - amp <= kLongestReference
                                   ? Referenced(QStringView(text).mid(amp + 1, semicolon - amp - 1))
                                   : std::nullopt;
        if (character) {
            out += QStringView(QChar::fromUcs4(*character));
            at = semicolon + 1;
        } else {
            out += u'&';
            at = amp + 1;
        }
    }
    return out;
}

QString ParseSshBanner(QByteArrayView received) {
    const QByteArrayView head = received.first(std::min(received.size(), kSshBannerLimit));
    const qsizetype end = head.indexOf('\n');
    if (end < 0) {
        return {};
    }
    QByteArrayView line = head.first(end);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    if (!line.startsWith("SSH-")) {
        return {};
    }
    return CleanBannerText(QString::fromUtf8(line), kSshBannerLimit);
}

}  // namespace vantor::hostinfo
