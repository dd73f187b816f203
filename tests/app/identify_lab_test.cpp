// Identifying hosts beyond NetBIOS, through the scan controller, against lab
// hosts: one running nmbd with a registered hardware prefix, a Linux server
// with a reverse name and no NetBIOS, a host that drops echo requests but
// answers ARP and has an open TCP port, and a host that leaves the lab.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <map>
#include <memory>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "engine/ResultRows.h"
#include "helpers/RecordingControls.h"
#include "hostinfo/Mdns.h"
#include "net/Sockets.h"
#include "settings/Global.h"
#include "support/DelayingDns.h"
#include "support/Lab.h"
#include "support/NbtLab.h"

using vantor::app::ResultModel;
using vantor::app::ScanController;
using vantor::settings::OptionsSetting;
namespace engine = vantor::engine;
namespace test = vantor::test;
using namespace std::chrono_literals;

namespace {

constexpr int kOpenPort = 8080;

struct Row {
    int mark = -1;
    QString workGroup, hostName, user, mac, port, vendor;
};

class IdentifyLabTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        lab = new test::Lab;
        nmbd = new test::NbtLab(*lab);
        samba = &lab->AddHost();
        lab->SetHardwareAddress(*samba, "00:0c:29:12:34:56");
        nmbd->StartNmbd(*samba, "SAMBAHOST", "LABGROUP");
        server = &lab->AddHost();
        lab->SetHardwareAddress(*server, "02:00:5e:10:00:0b");
        hidden = &lab->AddEchoIgnoringHost();
        lab->SetHardwareAddress(*hidden, "00:0c:29:ab:cd:ef");
        lab->Start(*hidden,
                   "exec python3 -c \"import socket, time; s = socket.socket(); "
                   "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); "
                   "s.bind(('0.0.0.0', " +
                       std::to_string(kOpenPort) + ")); s.listen(64); time.sleep(3600)\"");
        leaving = &lab->AddHost();
        mdnsHost = &lab->AddHost();
        StartAvahi(*mdnsHost, "mdns-only");
        ASSERT_TRUE(QTest::qWaitFor([] { return AvahiAnswers(mdnsHost->address); }, 20000))
            << "avahi-daemon never answered";
        dns = new test::DelayingDns("127.0.0.53", {{server->address, {"linux-server.lab", 0ms}}});
        resolver = new test::ScopedResolverFiles(
            "127.0.0.1 localhost\n", "nameserver 127.0.0.53\noptions timeout:2 attempts:1\n");
        const std::string listening = "ss -Hltn 'sport = :" + std::to_string(kOpenPort) + "'";
        std::string output;
        for (int tries = 0; tries < 100 && output.empty(); ++tries) {
            lab->Run(*hidden, listening, &output);
            if (output.empty()) {
                QTest::qWait(50);
            }
        }
    }
    // avahi-daemon inside the host's namespace only: a private /run, its own
    // configuration, the lab link as its only interface, no D-Bus.
    static void StartAvahi(const test::LabHost& host, const std::string& name) {
        avahiDir = new QTemporaryDir;
        const QString conf = avahiDir->filePath(QStringLiteral("avahi-daemon.conf"));
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[server]\nhost-name=") + name.c_str() +
                   "\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lab0\n"
                   "enable-dbus=no\n[publish]\npublish-addresses=yes\npublish-hinfo=no\n"
                   "publish-workstation=no\n");
        file.close();
        lab->Start(host,
                   "exec unshare -m sh -c 'mount -t tmpfs tmpfs /run && "
                   "mkdir -p /run/avahi-daemon && exec avahi-daemon --no-drop-root "
                   "--no-chroot --no-rlimits -s -f " +
                       conf.toStdString() + "'");
    }
    // One unicast question with a short wait: true once avahi has claimed its name.
    static bool AvahiAnswers(const std::string& address) {
        const vantor::net::Socket socket(AF_INET, SOCK_DGRAM, 0);
        const std::uint32_t target = inet_addr(address.c_str());
        const auto query = vantor::hostinfo::MdnsReverseQuery(target, 0x4242);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(vantor::hostinfo::kMdnsPort);
        peer.sin_addr.s_addr = target;
        ::sendto(socket.Fd(), query.data(), query.size(), 0,
                 reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        pollfd wait{socket.Fd(), POLLIN, 0};
        std::array<std::uint8_t, 1500> buffer{};
        if (::poll(&wait, 1, 200) != 1) {
            return false;
        }
        const ssize_t got = ::recv(socket.Fd(), buffer.data(), buffer.size(), 0);
        return got > 0 &&
               vantor::hostinfo::ParseMdnsReverseAnswer(
                   std::span(buffer.data(), static_cast<std::size_t>(got)), target, 0x4242);
    }
    static void TearDownTestSuite() {
        delete resolver;
        delete dns;
        delete nmbd;
        delete lab;
        delete avahiDir;
    }

    void SetUp() override {
        ASSERT_TRUE(dns->IsBound());
        OptionsSetting.ShowDeadHost = false;
        OptionsSetting.OnlyScanIP = false;
        OptionsSetting.ScanPort = true;
        OptionsSetting.Port = QString::number(kOpenPort);
        OptionsSetting.ScanThread = 8;
        OptionsSetting.IPTimeout = 500;
        OptionsSetting.PortTimeout = 300;
        controls.startIP = QStringLiteral("10.200.0.10");
        controls.endIP = QStringLiteral("10.200.0.20");
        controls.localIP = QString::fromLatin1(test::Lab::kScannerAddress);
    }

    bool Scan() {
        controller.bStartScanClick();
        return QTest::qWaitFor([this] { return !controller.IsRunning(); }, 60000);
    }

    std::optional<Row> Find(const test::LabHost* host) const {
        const int row = model.FindResultRow(QString::fromStdString(host->address));
        if (row < 0) {
            return std::nullopt;
        }
        return Row{model.RowMark(row),
                   model.GetCell(row, engine::kColumnWorkGroup).trimmed(),
                   model.GetCell(row, engine::kColumnHostName).trimmed(),
                   model.GetCell(row, engine::kColumnUser).trimmed(),
                   model.GetCell(row, engine::kColumnMac),
                   model.GetCell(row, engine::kColumnPort),
                   model.GetCell(row, engine::kColumnVendor)};
    }

    static test::Lab* lab;
    static test::NbtLab* nmbd;
    static test::DelayingDns* dns;
    static test::ScopedResolverFiles* resolver;
    static const test::LabHost* samba;
    static const test::LabHost* server;
    static const test::LabHost* hidden;
    static const test::LabHost* leaving;
    static const test::LabHost* mdnsHost;
    static QTemporaryDir* avahiDir;

    ResultModel model;
    test::RecordingControls controls;
    ScanController controller{model, controls};
};

test::Lab* IdentifyLabTest::lab = nullptr;
test::NbtLab* IdentifyLabTest::nmbd = nullptr;
test::DelayingDns* IdentifyLabTest::dns = nullptr;
test::ScopedResolverFiles* IdentifyLabTest::resolver = nullptr;
const test::LabHost* IdentifyLabTest::samba = nullptr;
const test::LabHost* IdentifyLabTest::server = nullptr;
const test::LabHost* IdentifyLabTest::hidden = nullptr;
const test::LabHost* IdentifyLabTest::leaving = nullptr;
const test::LabHost* IdentifyLabTest::mdnsHost = nullptr;
QTemporaryDir* IdentifyLabTest::avahiDir = nullptr;

// Switched off, the cells are exactly what NetBIOS alone gave before.
TEST_F(IdentifyLabTest, OptionOffKeepsTheNetBiosCells) {
    OptionsSetting.ExtendedHostInfo = false;
    ASSERT_TRUE(Scan());
    const auto sambaRow = Find(samba);
    ASSERT_TRUE(sambaRow);
    EXPECT_EQ(sambaRow->mark, engine::kMarkReplied);
    EXPECT_EQ(sambaRow->workGroup, "LABGROUP");
    EXPECT_EQ(sambaRow->hostName, "SAMBAHOST");
    EXPECT_EQ(sambaRow->mac, "00-00-00-00-00-00");
    EXPECT_EQ(sambaRow->vendor, "");
    const auto serverRow = Find(server);
    ASSERT_TRUE(serverRow);
    for (const QString& cell :
         {serverRow->workGroup, serverRow->hostName, serverRow->user, serverRow->mac}) {
        EXPECT_EQ(cell, "N/A");
    }
    EXPECT_EQ(serverRow->vendor, "");
    EXPECT_FALSE(Find(hidden)) << "a host that ignores ping is not listed";
    const auto mdnsRow = Find(mdnsHost);
    ASSERT_TRUE(mdnsRow);
    EXPECT_EQ(mdnsRow->hostName, "N/A");
    EXPECT_EQ(dns->NamesAnswered(), 0) << "no reverse lookup of a local host";
}

// A neighbour table that cannot be read leaves the NetBIOS cells as they are.
TEST_F(IdentifyLabTest, UnreadableNeighbourTableFallsBack) {
    OptionsSetting.ExtendedHostInfo = true;
    controller.SetNeighbourTable([] { return vantor::app::ArpOnlyHosts::Table{}; },
                                 [](const vantor::net::NeighbourEntry&) { return false; });
    ASSERT_TRUE(Scan());
    const auto sambaRow = Find(samba);
    ASSERT_TRUE(sambaRow);
    EXPECT_EQ(sambaRow->mac, "00-00-00-00-00-00");
    EXPECT_EQ(sambaRow->vendor, "");
    EXPECT_FALSE(Find(hidden));
    const auto serverRow = Find(server);
    ASSERT_TRUE(serverRow);
    EXPECT_EQ(serverRow->hostName, "linux-server.lab");
    EXPECT_EQ(serverRow->mac, "N/A");
}

// Runs last: it takes a host off the lab.
TEST_F(IdentifyLabTest, TwoScansTenSecondsApart) {
    OptionsSetting.ExtendedHostInfo = true;
    // Samba's all-zero MAC never shows in a cell, not even until the
    // neighbour table's real one replaces it.
    QStringList macsShown;
    QObject::connect(&model, &ResultModel::dataChanged, &model, [&] {
        if (const auto row = Find(samba)) {
            macsShown << row->mac;
        }
    });
    ASSERT_TRUE(Scan());
    EXPECT_FALSE(macsShown.contains("00-00-00-00-00-00"));

    const auto sambaRow = Find(samba);
    ASSERT_TRUE(sambaRow);
    EXPECT_EQ(sambaRow->workGroup, "LABGROUP");
    EXPECT_EQ(sambaRow->hostName, "SAMBAHOST");
    EXPECT_EQ(sambaRow->mac, "00-0C-29-12-34-56");
    EXPECT_EQ(sambaRow->vendor, "VMware, Inc.");

    const auto serverRow = Find(server);
    ASSERT_TRUE(serverRow);
    EXPECT_EQ(serverRow->hostName, "linux-server.lab");
    EXPECT_EQ(serverRow->workGroup, "N/A");
    EXPECT_EQ(serverRow->mac, "02-00-5E-10-00-0B");
    EXPECT_EQ(serverRow->vendor, "Locally administered");

    const auto mdnsRow = Find(mdnsHost);
    ASSERT_TRUE(mdnsRow);
    EXPECT_EQ(mdnsRow->hostName, "mdns-only.local") << "the host's own name over mDNS";
    EXPECT_EQ(mdnsRow->workGroup, "N/A");

    const auto hiddenRow = Find(hidden);
    ASSERT_TRUE(hiddenRow) << "the host that ignores ping answered ARP";
    EXPECT_EQ(hiddenRow->mark, engine::kMarkArpOnly);
    EXPECT_EQ(hiddenRow->mac, "00-0C-29-AB-CD-EF");
    EXPECT_EQ(hiddenRow->vendor, "VMware, Inc.");
    EXPECT_EQ(hiddenRow->port, QString::number(kOpenPort));
    EXPECT_EQ(hiddenRow->workGroup, "N/A");
    EXPECT_EQ(hiddenRow->user, "N/A");

    ASSERT_TRUE(Find(leaving));
    lab->Disconnect(*leaving);
    // The scenario itself: the second scan comes ten seconds after the first.
    QTest::qWait(10000);

    ASSERT_TRUE(Scan());
    const auto again = Find(hidden);
    ASSERT_TRUE(again) << "listed on the repeated scan too";
    EXPECT_EQ(again->mark, engine::kMarkArpOnly);
    EXPECT_FALSE(Find(leaving)) << "a host that left is not alive by its lingering entry";
}

}  // namespace
