// The reading of open ports through the scan controller: after the port
// scan of loopback addresses, rows with open web or SSH ports get what those
// ports said, the scan ends after the reading and within its bound, Stop
// ends the reading at once, a block of dripping hosts is read no longer than
// the reading's own bound, and with the options off or no port scan not a
// byte goes beyond the port scan's own probes.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QHash>
#include <QSignalSpy>
#include <QTest>

#include "app/HostRescan.h"
#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "engine/DeviceEvidence.h"
#include "helpers/RecordingControls.h"
#include "hostinfo/OpenPortReading.h"
#include "hostinfo/PortBanners.h"
#include "settings/Global.h"
#include "support/BannerServer.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

using vantor::app::ResultModel;
using vantor::app::ScanController;
using vantor::engine::DeviceEvidence;
using vantor::settings::OptionsSetting;
using vantor::test::BannerScript;
using vantor::test::BannerServer;
using vantor::test::RecordingControls;
using vantor::test::WebAnswer;
using Phase = ScanController::Phase;

namespace {

constexpr int kSlackMs = 1500;
const QString kPortStatus = QStringLiteral("Scanning IP Port...");

// The result list, keeping each address's evidence as it is handed over.
class EvidenceModel : public ResultModel {
public:
    void SetRowEvidence(int row, const DeviceEvidence& evidence) override {
        ResultModel::SetRowEvidence(row, evidence);
        delivered[RowAddress(row)].append(evidence);
    }
    QHash<QString, QList<DeviceEvidence>> delivered;
};

class OpenPortReadingTest : public testing::Test {
protected:
    void SetUp() override {
        OptionsSetting.ShowDeadHost = false;
        OptionsSetting.OnlyScanIP = false;
        OptionsSetting.ScanPort = true;
        OptionsSetting.ExtendedHostInfo = true;
        OptionsSetting.IdentifyKinds = true;
        OptionsSetting.Port = QStringLiteral("21,22,80,443,8080");
        OptionsSetting.ScanThread = 4;
        OptionsSetting.IPTimeout = 500;
        OptionsSetting.PortTimeout = 300;
        controls.startIP = QStringLiteral("127.0.0.1");
        controls.endIP = QStringLiteral("127.0.0.6");
        // The time the reading began, seen by the status it shows.
        controls.onStatus = [this](const QString&) {
            if (controller.CurrentPhase() == Phase::PortReading && !readingClock.isValid()) {
                readingClock.start();
            }
        };
    }

    bool RunToEnd() {
        controller.bStartScanClick();
        return QTest::qWaitFor([this] { return !controller.IsRunning(); }, 30000);
    }

    EvidenceModel model;
    RecordingControls controls;
    ScanController controller{model, controls};
    QElapsedTimer readingClock;
};

TEST_F(OpenPortReadingTest, RowsWithOpenPortsGetWhatThePortsSaidBeforeTheScanEnds) {
    const auto certificate = vantor::test::TestCertificate::Make(QStringLiteral("gateway.lab"));
    BannerServer router("127.0.0.2", 80,
                        {WebAnswer("200 OK", "mini_httpd", "<title>OpenWrt - LuCI</title>")});
    BannerServer routerTls("127.0.0.2", 443, {WebAnswer("200 OK", "mini_httpd", ""), {}, false},
                           &certificate);
    BannerServer ssh("127.0.0.3", 22,
                     {"SSH-2.0-dropbear_2022.83\r\n", BannerScript::Pace::Whole, true});
    BannerServer drip("127.0.0.5", 8080,
                      {"HTTP/1.1 200 OK\r\nServer: drip\r\n\r\n<title>", BannerScript::Pace::Drip});
    QSignalSpy finished(&controller, &ScanController::finished);
    int deliveredAtFinish = -1;
    QObject::connect(&controller, &ScanController::finished,
                     [&] { deliveredAtFinish = static_cast<int>(model.delivered.size()); });

    ASSERT_TRUE(RunToEnd());
    const qint64 readingMs = readingClock.elapsed();
    EXPECT_EQ(finished.count(), 1);
    // The evidence was in before the scan said it had finished.
    EXPECT_EQ(deliveredAtFinish, 3);
    ASSERT_EQ(model.delivered.keys().size(), 3) << model.delivered.keys().join(",").toStdString();

    const auto& gateway = model.delivered.value("127.0.0.2");
    ASSERT_EQ(gateway.size(), 1);
    ASSERT_EQ(gateway[0].http.size(), 2);
    EXPECT_EQ(gateway[0].http[0].port, 80);
    EXPECT_EQ(gateway[0].http[0].title, "OpenWrt - LuCI");
    EXPECT_EQ(gateway[0].http[0].server, "mini_httpd");
    EXPECT_EQ(gateway[0].http[1].port, 443);
    EXPECT_EQ(gateway[0].http[1].tlsSubject, "gateway.lab");
    EXPECT_EQ(gateway[0].sshBanner, "");
    // Only what this reading finds: nothing of DNS-SD or UPnP.
    EXPECT_TRUE(gateway[0].services.isEmpty());
    EXPECT_TRUE(gateway[0].upnp.IsEmpty());

    const auto& server = model.delivered.value("127.0.0.3");
    ASSERT_EQ(server.size(), 1);
    EXPECT_EQ(server[0].sshBanner, "SSH-2.0-dropbear_2022.83");
    EXPECT_TRUE(server[0].http.isEmpty());

    const auto& dripping = model.delivered.value("127.0.0.5");
    ASSERT_EQ(dripping.size(), 1);
    ASSERT_EQ(dripping[0].http.size(), 1);
    EXPECT_EQ(dripping[0].http[0].server, "drip");
    // The drip held the reading no longer than one host's bound.
    ASSERT_TRUE(readingClock.isValid());
    EXPECT_LT(readingMs, vantor::hostinfo::kHostBound.count() + kSlackMs);
    EXPECT_EQ(drip.OpenConnections(), 0);

    // The port phase's own text stays while the ports are read; then the end.
    ASSERT_GE(controls.statusHistory.size(), 2);
    EXPECT_EQ(controls.statusHistory.mid(controls.statusHistory.size() - 2),
              (QStringList{kPortStatus, "Scan Finish!"}));
    EXPECT_FALSE(controls.progressVisible);
    EXPECT_EQ(model.GetCell(model.FindResultRow("127.0.0.2"), vantor::engine::kColumnPort),
              "80,443");
}

// Off, or without a port scan, the open ports get the port scan's probes only.
TEST_F(OpenPortReadingTest, NothingBeyondTheProbesWhenTheOptionsSayNo) {
    const struct {
        const char* name;
        bool identify, extended, scanPort, onlyIp;
    } cases[] = {
        {"kinds off", false, true, true, false},
        {"beyond NetBIOS off", true, false, true, false},
        {"no port scan", true, true, false, false},
        {"addresses and ports only", true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BannerServer web("127.0.0.2", 80, {WebAnswer("200 OK", "web", "<title>Web</title>")});
        BannerServer ssh("127.0.0.3", 22, {"SSH-2.0-x\r\n", BannerScript::Pace::Whole, true});
        OptionsSetting.IdentifyKinds = c.identify;
        OptionsSetting.ExtendedHostInfo = c.extended;
        OptionsSetting.ScanPort = c.scanPort;
        OptionsSetting.OnlyScanIP = c.onlyIp;
        model.delivered.clear();
        controls.statusHistory.clear();
        ASSERT_TRUE(RunToEnd());
        EXPECT_TRUE(model.delivered.isEmpty());
        EXPECT_EQ(web.BytesReceived(), 0);
        EXPECT_TRUE(web.Requests().isEmpty());
        EXPECT_EQ(web.Connections(), c.scanPort ? 1 : 0);  // the probe
        EXPECT_EQ(ssh.Connections(), c.scanPort ? 1 : 0);
        EXPECT_FALSE(readingClock.isValid());
        // The scan ends as it always has: the port text is not shown again.
        EXPECT_LE(controls.statusHistory.count(kPortStatus), 1);
        EXPECT_EQ(controls.statusHistory.last(), "Scan Finish!");
    }
}

TEST_F(OpenPortReadingTest, StopEndsTheReadingAtOnce) {
    BannerServer drip("127.0.0.4", 80, {"HTTP/1.1 200 OK\r\n", BannerScript::Pace::Drip});
    QSignalSpy finished(&controller, &ScanController::finished);
    controller.bStartScanClick();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return controller.CurrentPhase() == Phase::PortReading && drip.OpenConnections() > 0;
        },
        30000));
    controller.bStopScanClick();
    EXPECT_FALSE(controller.IsRunning());
    EXPECT_EQ(controls.status, "Scan Finish!");
    EXPECT_EQ(finished.count(), 1);
    // Closed at once, not at the end of the host's bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return drip.OpenConnections() == 0; },
                                static_cast<int>(vantor::hostinfo::kHostBound.count()) / 2));
    QTest::qWait(static_cast<int>(vantor::hostinfo::kHostBound.count()) + 200);
    EXPECT_TRUE(model.delivered.isEmpty());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(controls.status, "Scan Finish!");
}

// A block of hosts that all drip their web page: read 16 at a time, each to
// its own bound, they would take (80 / 16) x 2 s. The reading ends at its own
// bound instead; the hosts it did not reach keep rows without evidence, and
// no connection stays open.
TEST_F(OpenPortReadingTest, ReadingOfManyDrippingHostsEndsAtItsBound) {
    constexpr int kHosts = 80;
    vantor::test::Lab lab;
    // One server in the host that answers for the whole block.
    BannerServer drip(vantor::test::BoundSocketIn(lab.AllAnsweringHost(), SOCK_STREAM, 80),
                      {"HTTP/1.1 200 OK\r\nServer: drip\r\n\r\n<title>", BannerScript::Pace::Drip});
    OptionsSetting.Port = QStringLiteral("80");
    controls.startIP = QStringLiteral("10.210.0.1");
    controls.endIP = QStringLiteral("10.210.0.%1").arg(kHosts);
    ASSERT_TRUE(RunToEnd());
    const qint64 readingMs = readingClock.elapsed();
    ASSERT_EQ(model.RowCount(), kHosts);
    for (int row = 0; row < kHosts; ++row) {
        ASSERT_EQ(model.GetCell(row, vantor::engine::kColumnPort), "80") << row;
    }

    ASSERT_TRUE(readingClock.isValid());
    EXPECT_LT(readingMs, vantor::hostinfo::kReadingBound.count() + kSlackMs);
    // The first hosts were read; the last ones never, and their rows hold nothing.
    EXPECT_GE(model.delivered.size(), vantor::hostinfo::kHostsReadAtOnce);
    EXPECT_LT(model.delivered.size(), kHosts - vantor::hostinfo::kHostsReadAtOnce);
    EXPECT_TRUE(model.delivered.contains("10.210.0.1"));
    const int last = model.FindResultRow(controls.endIP);
    EXPECT_FALSE(model.delivered.contains(controls.endIP));
    EXPECT_TRUE(model.RowEvidence(last).IsEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return drip.OpenConnections() == 0; }, 2000))
        << drip.OpenConnections() << " connections still open";
}

// Rescan This Host reads the ports of its one row, and the window's row
// gets what they said as well as the cells.
TEST_F(OpenPortReadingTest, RescanHandsThePortsEvidenceToTheWindowsRow) {
    BannerServer nas("127.0.0.4", 8080,
                     {WebAnswer("200 OK", "lighttpd", "<title>DiskStation</title>")});
    model.AddResultRow("127.0.0.3", vantor::engine::kMarkReplied);
    model.AddResultRow("127.0.0.4", vantor::engine::kMarkReplied);
    vantor::app::HostRescan rescan(model, controls);
    ASSERT_TRUE(rescan.Start("127.0.0.4"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rescan.IsRunning(); }, 30000));
    EXPECT_EQ(model.GetCell(1, vantor::engine::kColumnPort), "8080");
    EXPECT_FALSE(model.delivered.contains("127.0.0.3"));
    // The row holds what the host said now, in place of what it said before.
    const DeviceEvidence held = model.RowEvidence(1);
    ASSERT_EQ(held.http.size(), 1);
    EXPECT_EQ(held.http[0].port, 8080);
    EXPECT_EQ(held.http[0].title, "DiskStation");
    EXPECT_EQ(held.http[0].server, "lighttpd");
    EXPECT_TRUE(model.RowEvidence(0).IsEmpty());
}

}  // namespace
