// The DNS-SD query and the strict reading of its answer: the answer
// avahi-daemon gives for a printer, answers built here for a TV and for
// texts no cell should show, and answers that are cut, looped, oversized or
// for another query.

#include <gtest/gtest.h>

#include <QByteArray>

#include "hostinfo/DnsSd.h"

using vantor::hostinfo::DnsSdAnswer;
using vantor::hostinfo::DnsSdQuery;
using vantor::hostinfo::ParseDnsSdAnswer;

namespace {

constexpr std::uint16_t kId = 7;

// avahi-daemon 0.8's answer to DnsSdQuery(7) for a host with a static
// _ipp._tcp service (TXT ty=HP LaserJet Pro M404dn) and an _http._tcp one.
const QByteArray kAvahiPrinter = QByteArray::fromHex(
    "00078400000a000700000000095f7365727669636573075f646e732d7364045f756470056c6f63616c00000c0001"
    "045f697070045f746370c023000c0001055f69707073c033000c0001085f7072696e746572c033000c00010f5f70"
    "646c2d6461746173747265616dc033000c00010b5f676f6f676c6563617374c033000c0001085f616972706c6179"
    "c033000c0001055f72616f70c033000c0001045f686170c033000c00010c5f6465766963652d696e666fc033000c"
    "0001c02e000c00010000000a00110e4f6666696365205072696e746572c02ec0c6001000010000000a0027197479"
    "3d4850204c617365724a65742050726f204d343034646e0c72703d6970702f7072696e74c0c6002100010000000a"
    "0010000000000277077072696e746572c023c11c001c00010000000a0010fe80000000000000c83e8bfffeb8182a"
    "c11c000100010000000a00040a63000ac00c000c00010000000a0008055f68747470c033c00c000c00010000000a"
    "0002c02e");
constexpr int kFirstAnswer = 0xba;
constexpr int kFirstLength = kFirstAnswer + 10;
constexpr int kTxtP = 0xe8;  // the P of "ty=HP LaserJet"

std::optional<DnsSdAnswer> Parse(const QByteArray& bytes, std::uint16_t id = kId) {
    return ParseDnsSdAnswer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())),
                            id);
}

QByteArray Replaced(QByteArray bytes, int at, const QByteArray& with) {
    return bytes.replace(at, with.size(), with);
}

QByteArray Name(const QByteArray& dotted) {
    QByteArray out;
    for (const QByteArray& label : dotted.split('.')) {
        out += char(label.size()) + label;
    }
    return out + '\0';
}

QByteArray Record(const QByteArray& owner, std::uint16_t type, const QByteArray& data) {
    return Name(owner) + char(type >> 8) + char(type & 0xFF) +
           QByteArray("\x00\x01\x00\x00\x00\x0a", 6) + char(data.size() >> 8) +
           char(data.size() & 0xFF) + data;
}

QByteArray Txt(const QList<QByteArray>& entries) {
    QByteArray out;
    for (const QByteArray& entry : entries) {
        out += char(entry.size()) + entry;
    }
    return out;
}

// An answer with no questions echoed and the given records.
QByteArray Answer(const QList<QByteArray>& records) {
    QByteArray out("\x00\x07\x84\x00\x00\x00\x00", 7);
    out += char(records.size());
    out += QByteArray(4, '\0');
    for (const QByteArray& record : records) {
        out += record;
    }
    return out;
}

// An instance's PTR and TXT records.
QList<QByteArray> Instance(const QByteArray& instance, const QByteArray& type,
                           const QList<QByteArray>& txt) {
    return {Record(type + ".local", 12, Name(instance + "." + type + ".local")),
            Record(instance + "." + type + ".local", 16, Txt(txt))};
}

TEST(DnsSdAnswerTest, QueryAsksTheServiceListAndEachModelType) {
    const auto query = DnsSdQuery(kId);
    const QByteArray bytes(reinterpret_cast<const char*>(query.data()), qsizetype(query.size()));
    // The question section avahi echoed is exactly what was asked.
    EXPECT_EQ(bytes.left(6), QByteArray("\x00\x07\x00\x00\x00\x0a", 6));
    EXPECT_TRUE(
        bytes.contains(Name("_services._dns-sd._udp.local") + QByteArray("\0\x0c\0\x01", 4)));
    EXPECT_TRUE(bytes.contains(Name("_googlecast._tcp.local")));
    EXPECT_TRUE(bytes.contains(Name("_ipp._tcp.local")));
}

TEST(DnsSdAnswerTest, ReadsWhatAvahiAnnouncesForAPrinter) {
    const auto answer = Parse(kAvahiPrinter);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->services, QStringList({"_http._tcp", "_ipp._tcp"}));
    EXPECT_EQ(answer->txtModel, "HP LaserJet Pro M404dn");
    EXPECT_EQ(answer->txtModelService, "_ipp._tcp");
}

TEST(DnsSdAnswerTest, ModelComesFromTheKeyEachTypeNamesItIn) {
    const struct {
        const char* what;
        QByteArray bytes;
        QString model, service;
    } cases[] = {
        {"a TV's md beats its fn",
         Answer(Instance("Living Room", "_googlecast._tcp", {"fn=Living Room", "md=Chromecast"})),
         "Chromecast", "_googlecast._tcp"},
        {"a TV without md gives its fn",
         Answer(Instance("Living Room", "_googlecast._tcp", {"id=1", "FN=Living Room"})),
         "Living Room", "_googlecast._tcp"},
        {"a printer's ty beats a speaker's am",
         Answer(Instance("Box", "_raop._tcp", {"am=AudioAccessory5,1"}) +
                Instance("Box", "_ipp._tcp", {"ty=Brother HL-L2350DW"})),
         "Brother HL-L2350DW", "_ipp._tcp"},
        {"a TXT of another type names nothing",
         Answer(Instance("Box", "_http._tcp", {"ty=Not a model"})), "", ""},
        {"control characters and runs of blanks go", Replaced(kAvahiPrinter, kTxtP, "\x1b\t"),
         "H LaserJet Pro M404dn", "_ipp._tcp"},
        {"an overlong text is cut",
         Answer(Instance("P", "_ipp._tcp", {"ty=" + QByteArray(200, 'x')})),
         QString(vantor::hostinfo::kMaxModelTextLength, 'x'), "_ipp._tcp"},
        {"a TXT string running past its record gives nothing",
         Answer({Instance("P", "_ipp._tcp", {"ty=Short"})[0],
                 Instance("P", "_ipp._tcp", {"ty=Short"})[1].chopped(9) + "\x3fty=Short"}),
         "", ""},
    };
    for (const auto& c : cases) {
        const auto answer = Parse(c.bytes);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->txtModel, c.model) << c.what;
        EXPECT_EQ(answer->txtModelService, c.service) << c.what;
    }
}

TEST(DnsSdAnswerTest, ServiceListIsBoundedAndHoldsOnlyServiceTypes) {
    QList<QByteArray> records;
    for (int i = 0; i < 60; ++i) {
        records << Record("_services._dns-sd._udp.local", 12,
                          Name("_s" + QByteArray::number(i) + "._tcp.local"));
    }
    records << Record("_services._dns-sd._udp.local", 12, Name("plain.example.com"));
    const auto answer = Parse(Answer(records));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->services.size(), vantor::hostinfo::kMaxServices);
    EXPECT_FALSE(answer->services.join(' ').contains("example"));
}

TEST(DnsSdAnswerTest, RefusesEverythingElse) {
    const struct {
        const char* what;
        QByteArray bytes;
        std::uint16_t id;
    } cases[] = {
        {"another ID", kAvahiPrinter, 8},
        {"a query, not a response", Replaced(kAvahiPrinter, 2, QByteArray("\x00\x00", 2)), kId},
        {"an error code", Replaced(kAvahiPrinter, 2, QByteArray("\x84\x03", 2)), kId},
        {"cut in the header", kAvahiPrinter.left(11), kId},
        {"cut in the questions", kAvahiPrinter.left(30), kId},
        {"cut in a record", kAvahiPrinter.left(kFirstAnswer + 6), kId},
        {"data length past the end", Replaced(kAvahiPrinter, kFirstLength, "\xff\xff"), kId},
        {"pointer to itself", Replaced(kAvahiPrinter, kFirstAnswer, "\xc0\xba"), kId},
        {"pointer past the datagram", Replaced(kAvahiPrinter, kFirstAnswer, "\xff\xff"), kId},
        {"reserved label bits", Replaced(kAvahiPrinter, kFirstLength + 2, "\x4e"), kId},
        {"too many records", Replaced(kAvahiPrinter, 6, QByteArray("\x00\x41", 2)), kId},
        {"empty", QByteArray(), kId},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Parse(c.bytes, c.id)) << c.what;
    }
}

}  // namespace
