// Unicast mDNS reverse questions and the strict reading of their answers:
// the answer avahi-daemon gives, and answers that are cut, looped, for
// another question or ID, or carry text no host name may hold.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <QByteArray>

#include "hostinfo/Mdns.h"

using vantor::hostinfo::MdnsReverseQuery;
using vantor::hostinfo::ParseMdnsReverseAnswer;

namespace {

const std::uint32_t kAddress = inet_addr("10.77.0.2");
constexpr std::uint16_t kId = 7;

// avahi-daemon 0.8's answer to MdnsReverseQuery(10.77.0.2, 7), as received.
const QByteArray kAvahiAnswer = QByteArray(
    "\x00\x07\x84\x00\x00\x01\x00\x01\x00\x00\x00\x00"
    "\x01"
    "2\x01"
    "0\x02"
    "77\x02"
    "10\x07"
    "in-addr\x04"
    "arpa\x00\x00\x0c\x00\x01"
    "\xc0\x0c\x00\x0c\x00\x01\x00\x00\x00\x0a\x00\x11"
    "\x09"
    "mdns-only\x05"
    "local\x00",
    69);

std::optional<QString> Parse(const QByteArray& bytes, std::uint16_t id = kId) {
    return ParseMdnsReverseAnswer(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())),
        kAddress, id);
}

QByteArray Replaced(QByteArray bytes, int at, const QByteArray& with) {
    return bytes.replace(at, with.size(), with);
}

TEST(MdnsAnswerTest, QueryAsksThePtrRecordOfTheReversedAddress) {
    const auto query = MdnsReverseQuery(kAddress, kId);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(query.data()), qsizetype(query.size())),
              QByteArray("\x00\x07\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00"
                         "\x01"
                         "2\x01"
                         "0\x02"
                         "77\x02"
                         "10\x07"
                         "in-addr\x04"
                         "arpa\x00"
                         "\x00\x0c\x00\x01",
                         40));
}

TEST(MdnsAnswerTest, ReadsTheNameAvahiGives) {
    EXPECT_EQ(Parse(kAvahiAnswer), QStringLiteral("mdns-only.local"));
}

// Printable is judged per character: one outside the basic plane is two
// UTF-16 units, neither printable alone.
TEST(MdnsAnswerTest, ReadsNamesWithCharactersBeyondAscii) {
    const int label = 12 + 28 + 12 + 1;  // the first label of the PTR target, 9 bytes
    const struct {
        const char* bytes;
        const char* name;
    } cases[] = {{"mdns-\xf0\x9f\x99\x82", "mdns-\xf0\x9f\x99\x82.local"},
                 {"caf\xc3\xa9-one", "caf\xc3\xa9-one.local"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(Replaced(kAvahiAnswer, label, c.bytes)), QString::fromUtf8(c.name))
            << c.name;
    }
}

TEST(MdnsAnswerTest, RefusesEverythingElse) {
    const int answerName = 12 + 28;     // the compressed owner name of the answer
    const int rdata = answerName + 12;  // the PTR target
    const struct {
        const char* what;
        QByteArray bytes;
        std::uint16_t id;
    } cases[] = {
        {"another ID", kAvahiAnswer, 8},
        {"a query, not a response", Replaced(kAvahiAnswer, 2, QByteArray("\x04\x00", 2)), kId},
        {"truncated flag", Replaced(kAvahiAnswer, 2, QByteArray("\x86\x00", 2)), kId},
        {"an error code", Replaced(kAvahiAnswer, 2, QByteArray("\x84\x03", 2)), kId},
        {"cut in the header", kAvahiAnswer.left(11), kId},
        {"cut in the question", kAvahiAnswer.left(30), kId},
        {"cut in the record", kAvahiAnswer.left(answerName + 6), kId},
        {"cut in the target", kAvahiAnswer.left(kAvahiAnswer.size() - 3), kId},
        {"data length past the end",
         Replaced(kAvahiAnswer, answerName + 10, QByteArray("\x00\x40", 2)), kId},
        {"data length longer than the name",
         Replaced(kAvahiAnswer, answerName + 10, QByteArray("\x00\x10", 2)) + QByteArray(1, '\0'),
         kId},
        {"pointer to itself", Replaced(kAvahiAnswer, answerName, "\xc0\x28"), kId},
        {"pointer forwards",
         Replaced(kAvahiAnswer, answerName + 10, QByteArray("\x00\x02", 2)).left(rdata) +
             QByteArray("\xc0") + char(rdata + 2) + QByteArray("\x05local", 7) +
             QByteArray(1, '\0'),
         kId},
        {"reserved label bits", Replaced(kAvahiAnswer, rdata, "\x49"), kId},
        {"another address", Replaced(kAvahiAnswer, 13, "3"), kId},
        {"control character", Replaced(kAvahiAnswer, rdata + 3, "\x1b"), kId},
        {"C1 control character", Replaced(kAvahiAnswer, rdata + 6, "\xc2\x9b"), kId},
        {"half of a character", Replaced(kAvahiAnswer, rdata + 6, "\xf0\x9f\x99"), kId},
        {"dot inside a label", Replaced(kAvahiAnswer, rdata + 5, "."), kId},
        {"not a PTR", Replaced(kAvahiAnswer, answerName + 2, QByteArray("\x00\x01", 2)), kId},
        {"too many answers", Replaced(kAvahiAnswer, 6, QByteArray("\xff\xff", 2)), kId},
        {"empty target",
         Replaced(kAvahiAnswer, answerName + 10, QByteArray("\x00\x01", 2)).left(rdata) +
             QByteArray(1, '\0'),
         kId},
        {"empty", QByteArray(), kId},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Parse(c.bytes, c.id)) << c.what;
    }
}

TEST(MdnsAnswerTest, NameLongerThanDnsAllowsIsRefused) {
    QByteArray bytes = kAvahiAnswer.left(12 + 28 + 10);
    QByteArray target;
    for (int label = 0; label < 5; ++label) {
        target += char(63) + QByteArray(63, 'a');
    }
    target += '\0';
    bytes += char(target.size() >> 8);
    bytes += char(target.size() & 0xFF);
    bytes += target;
    EXPECT_FALSE(Parse(bytes));
}

}  // namespace
