// The row menu's Rescan This Host and Wake Up in the real window, against lab
// hosts: the magic packet as a socket in the host receives it, and one row's
// cells replaced by a scan of its address alone.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <chrono>
#include <memory>

#include "app/HostRescan.h"
#include "app/ResultModel.h"
#include "app/WakeUp.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ResultView.h"
#include "helpers/MainWindowFixture.h"
#include "helpers/RowMenu.h"
#include "net/WakeOnLan.h"
#include "support/Datagram.h"
#include "support/Lab.h"
#include "support/QtPrinters.h"

namespace vantor::app::window_test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::uint8_t>& kLabHardware = test::LabHostWithHardware::kHardware;
constexpr const char* kLabHardwareText = test::LabHostWithHardware::kHardwareText;
constexpr std::uint16_t kOpenPort = 8080;

std::uint32_t Ip(const char* dotted) {
    return inet_addr(dotted);
}

class RowCommands : public MainWindow {
protected:
    static void SetUpTestSuite() {
        lab = std::make_unique<test::LabHostWithHardware>();
        host = &lab->host;
    }
    static void TearDownTestSuite() { lab.reset(); }

    std::unique_ptr<TfrmMain> OpenWithRows(const QList<QStringList>& rows) {
        auto window = Open(QString::fromLatin1(test::Lab::kScannerAddress));
        for (const QStringList& cells : rows) {
            const int row = window->Results().AddResultRow(cells[0], engine::kMarkNoReply);
            for (int column = 1; column < cells.size(); ++column) {
                window->Results().SetCell(row, column, cells[column]);
            }
        }
        window->Results().FlushPendingRows();
        return window;
    }

    static inline std::unique_ptr<test::LabHostWithHardware> lab;
    static inline const test::LabHost* host = nullptr;
};

// The row's hardware address, broadcast on the subnet of the row's address
// (on every local subnet for an address none holds); rows without one offer
// no Wake Up.
TEST_F(RowCommands, WakeUpBroadcastsTheMagicPacketOnTheRowsSubnet) {
    const net::Socket receiver = test::BoundSocketIn(*host, SOCK_DGRAM, net::kWakeOnLanPort);
    const auto window = OpenWithRows({
        {"10.200.0.99", "", "", "", kLabHardwareText},
        {"10.200.0.98", "", "", "", "N/A"},
        {"10.77.0.5", "", "", "", "00:0c:29:12:34:56"},
    });
    ResultView& view = window->ResultList();
    EXPECT_FALSE(TriggerRowMenu(view, 1, "wakeUp"));
    for (const int row : {0, 2}) {
        ASSERT_TRUE(TriggerRowMenu(view, row, "wakeUp")) << row;
        const auto datagram = test::ReceiveDatagram(receiver, 5s);
        ASSERT_TRUE(datagram.has_value()) << row;
        EXPECT_EQ(datagram->bytes, test::ExpectedMagicPacket(kLabHardware)) << row;
        EXPECT_EQ(datagram->destination, "10.200.0.255") << row;
        EXPECT_EQ(datagram->source, test::Lab::kScannerAddress) << row;
        EXPECT_TRUE(window->statusBar()->currentMessage().contains("sent to 10.200.0.255"))
            << window->statusBar()->currentMessage().toStdString();
    }
    EXPECT_FALSE(test::ReceiveDatagram(receiver, 200ms).has_value());
}

// Which broadcast addresses a packet goes to.
TEST(WakeBroadcasts, TheSubnetHoldingTheAddressElseEveryLocalOne) {
    const std::vector<platform::Subnet> subnets = {
        {Ip("10.200.0.0"), Ip("255.255.255.0")},
        {Ip("192.168.4.0"), Ip("255.255.252.0")},
        {Ip("10.9.9.8"), Ip("255.255.255.254")},  // a /31: no broadcast address
        {Ip("10.200.0.0"), Ip("255.255.255.0")},  // a second address on the same link
    };
    const struct {
        std::optional<std::uint32_t> address;
        std::vector<platform::Subnet> subnets;
        std::vector<const char*> expected;
    } cases[] = {
        {Ip("10.200.0.77"), subnets, {"10.200.0.255"}},
        {Ip("192.168.5.1"), subnets, {"192.168.7.255"}},
        {Ip("10.9.9.9"), subnets, {"10.200.0.255", "192.168.7.255"}},
        {std::nullopt, subnets, {"10.200.0.255", "192.168.7.255"}},
        {Ip("10.1.1.1"), {}, {"255.255.255.255"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const std::uint32_t broadcast : WakeBroadcasts(c.address, c.subnets)) {
            got.push_back(net::InetNtoa(broadcast));
        }
        EXPECT_EQ(got, std::vector<std::string>(c.expected.begin(), c.expected.end()));
    }
}

// Rescan This Host: the row of the host gets the cells a scan of its
// address alone finds (reply, hardware address, open port), the other row
// keeps its own, and the window's scan neither runs nor saves anything.
// While the window's scan runs, the entry is offered disabled.
TEST_F(RowCommands, RescanReplacesTheRowsCellsOnly) {
    const net::Socket listener = test::BoundSocketIn(*host, SOCK_STREAM, kOpenPort);
    const QString stale = QStringLiteral("stale");
    const auto window = OpenWithRows({
        {"10.200.0.12", stale, stale, stale, stale, stale, stale},
        {QString::fromStdString(host->address), stale, stale, stale, stale, stale, stale},
    });
    OptionsSetting.OnlyScanIP = false;
    OptionsSetting.ScanPort = true;
    OptionsSetting.Port = QString::number(kOpenPort);
    OptionsSetting.ExtendedHostInfo = true;
    OptionsSetting.IPTimeout = 1000;
    OptionsSetting.IdentifyKinds = true;
    ResultModel& rows = window->Results();
    // What the host announced before; it announces nothing now.
    engine::DeviceEvidence before;
    before.services = {QStringLiteral("_googlecast._tcp")};
    rows.SetRowEvidence(1, before);
    QSignalSpy windowScans(&window->Controller(), &ScanController::runningChanged);
    const QString statusBefore = Child<QLabel>(*window, "StatusPanel0")->text();

    ASSERT_TRUE(TriggerRowMenu(window->ResultList(), 1, "rescanHost"));
    EXPECT_TRUE(window->Rescan().IsRunning());
    EXPECT_FALSE(TriggerRowMenu(window->ResultList(), 0, "rescanHost"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Rescan().IsRunning(); }, 30000));

    const int row = rows.FindResultRow(QString::fromStdString(host->address));
    EXPECT_EQ(rows.RowMark(row), engine::kMarkReplied);
    EXPECT_EQ(rows.GetCell(row, engine::kColumnMac), kLabHardwareText);
    EXPECT_EQ(rows.GetCell(row, engine::kColumnPort), QString::number(kOpenPort));
    EXPECT_TRUE(rows.RowEvidence(row).IsEmpty());
    EXPECT_NE(rows.GetCell(row, engine::kColumnKind), QStringLiteral("TV or media player"));
    EXPECT_FALSE(rows.GetCell(row, engine::kColumnKind).isEmpty());
    for (const int column : {engine::kColumnWorkGroup, engine::kColumnHostName, engine::kColumnUser,
                             engine::kColumnVendor}) {
        EXPECT_NE(rows.GetCell(row, column), stale) << column;
    }
    const int other = rows.FindResultRow("10.200.0.12");
    EXPECT_EQ(rows.RowMark(other), engine::kMarkNoReply);
    // The cells the rows were given; the label is the history's.
    for (int column = engine::kColumnWorkGroup; column <= engine::kColumnVendor; ++column) {
        EXPECT_EQ(rows.GetCell(other, column), stale) << column;
    }
    EXPECT_TRUE(windowScans.isEmpty());
    EXPECT_EQ(Child<QLabel>(*window, "StatusPanel0")->text(), statusBefore);

    // A scan of the window's own (of the list, which keeps the rows): no
    // rescan meanwhile.
    Child<QCheckBox>(*window, "cbCustomIPList")->setChecked(true);
    window->Controller().bStartScanClick();
    ASSERT_TRUE(window->Controller().IsRunning());
    ASSERT_EQ(rows.RowCount(), 2);
    EXPECT_FALSE(TriggerRowMenu(window->ResultList(), 0, "rescanHost"));
    window->Controller().bStopScanClick();
    WaitUntilIdle(*window);
}

}  // namespace
}  // namespace vantor::app::window_test
