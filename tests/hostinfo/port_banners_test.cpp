// Reading the open ports of one host against real servers on loopback: web
// pages over plain TCP and TLS, an SSH line, and hostile servers that drip,
// never end, send 10 MB or redirect elsewhere. Each host costs at most its
// bound, and closing it ends every connection at once.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTest>
#include <map>
#include <memory>
#include <optional>

#include "engine/DeviceEvidence.h"
#include "hostinfo/PortAnswer.h"
#include "hostinfo/PortBanners.h"
#include "support/BannerServer.h"
#include "support/QtPrinters.h"

using vantor::engine::DeviceEvidence;
using vantor::hostinfo::kHostBound;
using vantor::hostinfo::PortBanners;
using vantor::hostinfo::ReadablePorts;
using vantor::test::BannerScript;
using vantor::test::BannerServer;
using vantor::test::WebAnswer;
using Pace = BannerScript::Pace;

namespace {

constexpr const char* kRouterTitle = "RouterOS router configuration page";
constexpr const char* kSshLine = "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3";
// What the event loop may add to a bound on a busy machine.
constexpr int kSlackMs = 1500;

QByteArray Titled(const QByteArray& title) {
    return "<html><head><title>" + title + "</title></head><body></body></html>";
}

// Reads one host's ports; the result and how long it took.
struct Reading {
    std::optional<DeviceEvidence> evidence;
    qint64 elapsedMs = -1;
    QElapsedTimer clock;
    std::unique_ptr<PortBanners> host;

    Reading(const char* address, QList<quint16> ports) {
        host = std::make_unique<PortBanners>(QHostAddress(QString::fromLatin1(address)), ports,
                                             [this](const DeviceEvidence& found) {
                                                 evidence = found;
                                                 elapsedMs = clock.elapsed();
                                             });
        clock.start();
        host->Start();
    }
};

bool WaitForAll(const std::vector<Reading*>& readings, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            return std::all_of(readings.begin(), readings.end(),
                               [](const Reading* r) { return r->evidence.has_value(); });
        },
        timeoutMs);
}

TEST(PortBannersTest, ReadablePortsAreTheKnownOnesTheCellLists) {
    EXPECT_EQ(ReadablePorts("21,8080,22,443,80"), (QList<quint16>{22, 80, 443, 8080}));
    EXPECT_EQ(ReadablePorts("21,23,8443"), QList<quint16>{});
    EXPECT_EQ(ReadablePorts(""), QList<quint16>{});
    // The port scan probed a value by its low 16 bits: 65616 is port 80.
    EXPECT_EQ(ReadablePorts("65616,0022,x,-1"), (QList<quint16>{22, 80}));
}

TEST(PortBannersTest, ReadsWebPagesTlsNameAndSshLineOfOneHost) {
    const auto certificate = vantor::test::TestCertificate::Make(QStringLiteral("router.lab"));
    const QByteArray page = WebAnswer("200 OK", "mikrotik", Titled(kRouterTitle));
    BannerServer web("127.0.0.2", 80, {page});
    BannerServer secure("127.0.0.2", 443,
                        {WebAnswer("200 OK", "nginx", Titled("Secure &amp; sound"))}, &certificate);
    BannerServer alternate("127.0.0.2", 8080, {WebAnswer("200 OK", "Jetty(9.4)", "no title")});
    BannerServer ssh("127.0.0.2", 22, {QByteArray(kSshLine) + "\r\n", Pace::Whole, true});

    Reading reading("127.0.0.2", {22, 80, 443, 8080});
    ASSERT_TRUE(WaitForAll({&reading}, 10000));
    const DeviceEvidence& found = *reading.evidence;
    EXPECT_EQ(found.sshBanner, kSshLine);
    ASSERT_EQ(found.http.size(), 3);
    EXPECT_EQ(found.http[0].port, 80);
    EXPECT_EQ(found.http[0].title, kRouterTitle);
    EXPECT_EQ(found.http[0].server, "mikrotik");
    EXPECT_EQ(found.http[0].tlsSubject, "");
    EXPECT_EQ(found.http[1].port, 443);
    EXPECT_EQ(found.http[1].title, "Secure & sound");
    EXPECT_EQ(found.http[1].server, "nginx");
    EXPECT_EQ(found.http[1].tlsSubject, "router.lab");
    EXPECT_EQ(found.http[2].port, 8080);
    EXPECT_EQ(found.http[2].title, "");
    EXPECT_EQ(found.http[2].server, "Jetty(9.4)");
    // Every connection ended with its answer, long before the bound.
    EXPECT_LT(reading.elapsedMs, kHostBound.count());
    // One plain request each, naming the host as a browser would.
    ASSERT_EQ(web.Requests().size(), 1);
    EXPECT_TRUE(web.Requests()[0].startsWith("GET / HTTP/1.1\r\nHost: 127.0.0.2\r\n"));
    ASSERT_EQ(alternate.Requests().size(), 1);
    EXPECT_TRUE(alternate.Requests()[0].startsWith("GET / HTTP/1.1\r\nHost: 127.0.0.2:8080\r\n"));
    ASSERT_EQ(secure.Requests().size(), 1);
    EXPECT_EQ(ssh.BytesReceived(), 0);  // the SSH port is only listened to
    EXPECT_TRUE(QTest::qWaitFor([&] { return ssh.OpenConnections() == 0; }, 5000));
}

// Hostile servers, each on an address of its own, all read at once.
TEST(PortBannersTest, HostileServersCostNoMoreThanTheBound) {
    const QByteArray dripHead = "HTTP/1.1 200 OK\r\nServer: drip\r\n\r\n<html><title>never";
    BannerServer drip("127.0.0.3", 80, {dripHead, Pace::Drip});
    BannerServer endless("127.0.0.4", 80,
                         {"HTTP/1.1 200 OK\r\nServer: endless\r\n\r\n<html>", Pace::Endless});
    const QByteArray tenMegabytes =
        WebAnswer("200 OK", "bulk", Titled("Big NAS") + QByteArray(10 * 1024 * 1024, 'b'));
    BannerServer big("127.0.0.5", 80, {tenMegabytes});
    BannerServer late("127.0.0.6", 80,
                      {WebAnswer("200 OK", "late", QByteArray(70 * 1024, ' ') + Titled("Late"))});
    BannerServer redirect("127.0.0.7", 80,
                          {"HTTP/1.1 302 Found\r\nServer: redirector\r\nLocation: "
                           "http://127.0.0.8/\r\nContent-Length: 0\r\n\r\n"});
    BannerServer elsewhere("127.0.0.8", 80, {WebAnswer("200 OK", "elsewhere", Titled("Other"))});
    BannerServer sshDrip("127.0.0.9", 22, {"SSH-2.0-slow", Pace::Drip, true});

    Reading dripping("127.0.0.3", {80});
    Reading never("127.0.0.4", {80});
    Reading bulk("127.0.0.5", {80});
    Reading tooLate("127.0.0.6", {80});
    Reading redirected("127.0.0.7", {80});
    Reading slowSsh("127.0.0.9", {22});
    ASSERT_TRUE(WaitForAll({&dripping, &never, &bulk, &tooLate, &redirected, &slowSsh},
                           kHostBound.count() + kSlackMs));

    // The drip ends at the bound, with the head it had by then.
    EXPECT_GE(dripping.elapsedMs, kHostBound.count() - 100);
    ASSERT_EQ(dripping.evidence->http.size(), 1);
    EXPECT_EQ(dripping.evidence->http[0].server, "drip");
    EXPECT_EQ(dripping.evidence->http[0].title, "");
    // The endless answer ends at its byte limits, without a title.
    ASSERT_EQ(never.evidence->http.size(), 1);
    EXPECT_EQ(never.evidence->http[0].server, "endless");
    EXPECT_LT(never.elapsedMs, kHostBound.count());
    // 10 MB: the title comes first and the rest is never read.
    ASSERT_EQ(bulk.evidence->http.size(), 1);
    EXPECT_EQ(bulk.evidence->http[0].title, "Big NAS");
    EXPECT_LT(bulk.elapsedMs, kHostBound.count());
    // A title past the body limit is not taken.
    ASSERT_EQ(tooLate.evidence->http.size(), 1);
    EXPECT_EQ(tooLate.evidence->http[0].server, "late");
    EXPECT_EQ(tooLate.evidence->http[0].title, "");
    // The redirect gives its server and is not followed.
    ASSERT_EQ(redirected.evidence->http.size(), 1);
    EXPECT_EQ(redirected.evidence->http[0].server, "redirector");
    EXPECT_EQ(elsewhere.Connections(), 0);
    // A version line never ended is no banner.
    EXPECT_TRUE(slowSsh.evidence->IsEmpty());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return drip.OpenConnections() + endless.OpenConnections() + big.OpenConnections() +
                       sshDrip.OpenConnections() ==
                   0;
        },
        5000));
}

TEST(PortBannersTest, ClosingAHostEndsItsConnectionsWithoutAnAnswer) {
    BannerServer drip("127.0.0.10", 80, {"HTTP/1.1 200 OK\r\n", Pace::Drip});
    BannerServer sshDrip("127.0.0.10", 22, {"SSH-2.0-slow", Pace::Drip, true});
    Reading reading("127.0.0.10", {22, 80});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return drip.OpenConnections() + sshDrip.OpenConnections() == 2; }, 5000));
    reading.host->Close();
    // Closed at once: well before the bound would have ended them.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return drip.OpenConnections() + sshDrip.OpenConnections() == 0; },
                        kHostBound.count() / 2));
    QTest::qWait(static_cast<int>(kHostBound.count()) + 200);
    EXPECT_FALSE(reading.evidence.has_value());
}

}  // namespace
