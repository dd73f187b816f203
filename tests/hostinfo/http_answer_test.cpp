// Reading what open ports answer: page titles and Server headers out of web
// answers, whole or cut, chunked, redirected or hostile; the SSH version
// line; and the cleaning every such text goes through.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "hostinfo/BannerText.h"
#include "hostinfo/HttpAnswer.h"
#include "support/QtPrinters.h"

using vantor::hostinfo::CleanBannerText;
using vantor::hostinfo::DecodeHtmlEntities;
using vantor::hostinfo::HttpAnswerReader;
using vantor::hostinfo::kHttpBodyLimit;
using vantor::hostinfo::kHttpHeadLimit;
using vantor::hostinfo::ParseSshBanner;

namespace {

QByteArray Page(const QByteArray& head, const QByteArray& body) {
    return head + "\r\n\r\n" + body;
}

QByteArray Titled(const QByteArray& title) {
    return "<html><head><title>" + title + "</title></head><body>x</body></html>";
}

TEST(BannerTextTest, CleansAndDecodesTexts) {
    const struct {
        const char* name;
        QString raw;
        QString clean;
    } cases[] = {
        {"blanks collapse", QStringLiteral("  RouterOS \t\n router  "), "RouterOS router"},
        {"controls go", QStringLiteral("Evil\x1b[31mRed\x07"), "Evil[31mRed"},
        {"C1 and bidi controls go",
         QString::fromUtf8("a\xc2\x9b"
                           "b\xe2\x80\xae"
                           "c"),
         "abc"},
        {"line separator is a blank", QString::fromUtf8("one\xe2\x80\xa8two"), "one two"},
        {"cut at 128", QString(200, u'x'), QString(128, u'x')},
        {"astral characters count once",
         QString(127, u'y') + QString::fromUtf8("\xf0\x9f\x93\xa0\xf0\x9f\x93\xa0"),
         QString(127, u'y') + QString::fromUtf8("\xf0\x9f\x93\xa0")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanBannerText(c.raw), c.clean) << c.name;
    }
    const struct {
        const char* raw;
        const char* decoded;
    } entities[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt; &quot;q&quot; &apos;a&#39;", "<b> \"q\" 'a'"},
        {"&amp;lt; stays", "&lt; stays"},
        {"caf&#233; caf&#xE9; caf&#XE9;", "caf\xc3\xa9 caf\xc3\xa9 caf\xc3\xa9"},
        {"&#0; &#xD800; &#x110000; &#12345678901; & &; &unknown; &#x; &#-5;",
         "&#0; &#xD800; &#x110000; &#12345678901; & &; &unknown; &#x; &#-5;"},
        {"a&nbsp;b&copy;",
         "a\xc2\xa0"
         "b\xc2\xa9"},
        {"trailing &amp", "trailing &amp"},
    };
    for (const auto& e : entities) {
        EXPECT_EQ(DecodeHtmlEntities(QString::fromUtf8(e.raw)), QString::fromUtf8(e.decoded))
            << e.raw;
    }
}

TEST(HttpAnswerTest, ReadsStatusServerAndTitle) {
    const QByteArray routerHead = "HTTP/1.1 200 OK\r\nServer: mikrotik\r\nContent-Type: text/html";
    const struct {
        const char* name;
        QByteArray answer;
        int status;
        QString server;
        QString title;
    } cases[] = {
        {"a router's page", Page(routerHead, Titled("RouterOS router configuration page")), 200,
         "mikrotik", "RouterOS router configuration page"},
        {"entities, blanks and case",
         Page("HTTP/1.0 200 OK\r\nSERVER:  lighttpd/1.4.59 ",
              "<HTML><TITLE lang=en>\n  OpenWrt &amp;\tLuCI &#8211; &lt;main&gt;\n</Title>"),
         200, "lighttpd/1.4.59", QString::fromUtf8("OpenWrt & LuCI \xe2\x80\x93 <main>")},
        {"bare line feeds", "HTTP/1.1 200 OK\nServer: tiny\n\n<title>Tiny</title>", 200, "tiny",
         "Tiny"},
        {"first Server header counts", Page("HTTP/1.1 200 OK\r\nServer: one\r\nServer: two", ""),
         200, "one", ""},
        {"a redirect gives its server, not its stock title",
         Page("HTTP/1.1 301 Moved Permanently\r\nServer: nginx\r\nLocation: http://10.0.0.9/",
              Titled("301 Moved Permanently")),
         301, "nginx", ""},
        {"an error page keeps its title",
         Page("HTTP/1.1 401 Unauthorized\r\nServer: GoAhead-Webs", Titled("NAS Login")), 401,
         "GoAhead-Webs", "NAS Login"},
        {"chunks are joined",
         Page("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked",
              "9\r\n<title>Op\r\n8;ext=1\r\nenWrt</t\r\n5\r\nitle>\r\n0\r\n\r\n"),
         200, "", "OpenWrt"},
        {"latin-1 page", Page("HTTP/1.1 200 OK", "<title>Caf\xe9</title>"), 200, "",
         QString::fromUtf8("Caf\xc3\xa9")},
        {"utf-8 page", Page("HTTP/1.1 200 OK", "<title>Caf\xc3\xa9</title>"), 200, "",
         QString::fromUtf8("Caf\xc3\xa9")},
        {"other elements named title-something",
         Page("HTTP/1.1 200 OK", "<titlebar>no</titlebar><title>Real</title>"), 200, "", "Real"},
        {"controls in server and title",
         Page("HTTP/1.1 200 OK\r\nServer: a\x1b]0;pwned\x07z", "<title>x\x1b[2Jy</title>"), 200,
         "a]0;pwnedz", "x[2Jy"},
        {"a long title is cut", Page("HTTP/1.1 200 OK", Titled(QByteArray(500, 't'))), 200, "",
         QString(128, u't')},
        {"a title never closed", Page("HTTP/1.1 200 OK", "<title>open ended"), 200, "", ""},
        {"no HTTP at all", "SSH-2.0-OpenSSH_9.2p1\r\n\r\n<title>no</title>", 0, "", ""},
        {"a bad status line", Page("HTTP/1.1 2000 OK\r\nServer: x", Titled("t")), 0, "", ""},
        {"a head cut short", "HTTP/1.1 200 OK\r\nServer: half", 0, "", ""},
        {"a head past its limit",
         Page("HTTP/1.1 200 OK\r\nX-Fill: " + QByteArray(kHttpHeadLimit, 'f') + "\r\nServer: late",
              Titled("late")),
         0, "", ""},
        {"a title past the body limit",
         Page("HTTP/1.1 200 OK", QByteArray(kHttpBodyLimit, ' ') + Titled("late")), 200, "", ""},
        {"a title just within the body limit",
         Page("HTTP/1.1 200 OK", QByteArray(kHttpBodyLimit - 30, ' ') + "<title>edge</title>"), 200,
         "", "edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpAnswerReader reader;
        reader.Feed(c.answer);
        EXPECT_EQ(reader.Answer().status, c.status);
        EXPECT_EQ(reader.Answer().server, c.server);
        EXPECT_EQ(reader.Answer().title, c.title);
        // Byte by byte, the answer reads the same.
        HttpAnswerReader dripped;
        for (const char byte : c.answer) {
            if (!dripped.Feed(QByteArrayView(&byte, 1))) {
                break;
            }
        }
        EXPECT_EQ(dripped.Answer().server, c.server);
        EXPECT_EQ(dripped.Answer().title, c.title);
    }
}

TEST(HttpAnswerTest, WantsNoMoreOnceTheAnswerHasWhatCounts) {
    const struct {
        const char* name;
        QByteArray answer;
        bool wantsMore;
    } cases[] = {
        {"head still open", "HTTP/1.1 200 OK\r\nServer: x\r\n", true},
        {"title still open", Page("HTTP/1.1 200 OK", "<title>Rou"), true},
        {"title closed", Page("HTTP/1.1 200 OK", "<title>Router</title>"), false},
        {"length reached", Page("HTTP/1.1 200 OK\r\nContent-Length: 4", "abcd"), false},
        {"length not reached", Page("HTTP/1.1 200 OK\r\nContent-Length: 5", "abcd"), true},
        {"lengths that disagree",
         Page("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 2\r\nContent-Length: 4",
              "abcd"),
         true},
        {"a length no number", Page("HTTP/1.1 200 OK\r\nContent-Length: -4", "abcd"), true},
        {"a length repeated",
         Page("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4", "abcd"), false},
        {"last chunk", Page("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", "1\r\na\r\n0\r\n\r\n"),
         false},
        {"redirect", Page("HTTP/1.1 302 Found\r\nLocation: /x", ""), false},
        {"not a web server", "SSH-2.0-x\r\n", false},
    };
    for (const auto& c : cases) {
        HttpAnswerReader reader;
        EXPECT_EQ(reader.Feed(c.answer), c.wantsMore) << c.name;
    }
}

// A 10 MB page, or one that never ends, costs the reader its limits only.
TEST(HttpAnswerTest, KeepsNoMoreThanItsLimits) {
    HttpAnswerReader reader;
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n<html>";
    ASSERT_TRUE(reader.Feed(head));
    const QByteArray piece(4096, 'p');
    qint64 fed = head.size();
    while (fed < 10 * 1024 * 1024 && reader.Feed(piece)) {
        fed += piece.size();
    }
    EXPECT_FALSE(reader.WantsMore());
    EXPECT_LT(fed, head.size() + kHttpBodyLimit + piece.size());
    EXPECT_LE(reader.Kept(), head.size() - 6 + kHttpBodyLimit);
    EXPECT_FALSE(reader.Feed(piece));
    EXPECT_LE(reader.Kept(), head.size() - 6 + kHttpBodyLimit);
}

TEST(SshBannerTest, TakesAWholeFirstLineStartingSsh) {
    const struct {
        QByteArray received;
        QString banner;
    } cases[] = {
        {"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3"},
        {"SSH-2.0-dropbear_2022.83\n\x00\x00\x01", "SSH-2.0-dropbear_2022.83"},
        {"SSH-2.0-half", ""},
        {"HTTP/1.1 400 Bad Request\r\n", ""},
        {"Welcome\r\nSSH-2.0-late\r\n", ""},
        {"SSH-2.0-" + QByteArray(244, 'v') + "\r\n", "SSH-2.0-" + QString(244, u'v')},
        {"SSH-2.0-" + QByteArray(246, 'v') + "\r\n", ""},
        {"SSH-2.0-x\x1b[1my\r\n", "SSH-2.0-x[1my"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSshBanner(c.received), c.banner) << c.received.left(40).toStdString();
    }
}

}  // namespace
