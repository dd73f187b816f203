// Identifying hosts beyond NetBIOS, through the scan controller, against lab
// hosts: one running nmbd with a registered hardware prefix, a Linux server
// with a reverse name and no NetBIOS, a host that drops echo requests but
// answers ARP and has an open TCP port, a host that leaves the lab, and
// hosts of their own for the tests that take them off again.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <poll.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "engine/ResultRows.h"
#include "helpers/RecordingControls.h"
#include "history/Changes.h"
#include "history/Snapshot.h"
#include "hostinfo/Mdns.h"
#include "net/NeighbourTable.h"
#include "net/Sockets.h"
#include "settings/Global.h"
#include "support/Avahi.h"
#include "support/Capabilities.h"
#include "support/Datagram.h"
#include "support/DelayingDns.h"
#include "support/Lab.h"
#include "support/NbtLab.h"
#include "support/QtPrinters.h"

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
        avahi = new test::AvahiHost(*lab, *mdnsHost, "mdns-only");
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
    // One unicast question with a short wait: true once avahi has claimed its name.
    static bool AvahiAnswers(const std::string& address) {
        const std::uint32_t target = inet_addr(address.c_str());
        const auto answer =
            test::AskOnce(address, vantor::hostinfo::kMdnsPort,
                          vantor::hostinfo::MdnsReverseQuery(target, 0x4242), 200ms);
        return answer && vantor::hostinfo::ParseMdnsReverseAnswer(answer->bytes, target, 0x4242);
    }
    static void TearDownTestSuite() {
        delete resolver;
        delete dns;
        delete nmbd;
        delete lab;
        delete avahi;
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

    // The host's row as the history keeps it.
    std::optional<vantor::history::SavedHost> Saved(const test::LabHost* host) const {
        const std::uint32_t address = ntohl(inet_addr(host->address.c_str()));
        for (const vantor::history::SavedHost& saved : vantor::history::HostsOf(model)) {
            if (saved.address == address) {
                return saved;
            }
        }
        return std::nullopt;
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
    static test::AvahiHost* avahi;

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
test::AvahiHost* IdentifyLabTest::avahi = nullptr;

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
    const auto sambaSaved = Saved(samba);
    ASSERT_TRUE(sambaSaved);
    EXPECT_EQ(sambaSaved->hwAddress, "") << "Samba's zeros name no host";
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

// Takes a host off the lab: the tests after it use hosts of their own.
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

    // The left host's entry is removed before the sweep (the test runs as
    // root), so nothing waits for the kernel to verify it after the sweep:
    // today's wait for its DELAY (5 s) and PROBE would hold the scan.
    QElapsedTimer sinceSweep;
    const auto ended = QObject::connect(&controller, &ScanController::sweepEnded,
                                        [&sinceSweep] { sinceSweep.start(); });
    qint64 waitedMs = -1;
    controls.onStatus = [&](const QString& text) {
        if (text == "Scanning IP Information..." && sinceSweep.isValid()) {
            waitedMs = sinceSweep.elapsed();
        }
    };
    ASSERT_TRUE(Scan());
    QObject::disconnect(ended);
    EXPECT_GE(waitedMs, 0);
    EXPECT_LT(waitedMs, 3000) << "waited for the neighbour entries after the sweep";
    const auto again = Find(hidden);
    ASSERT_TRUE(again) << "listed on the repeated scan too";
    EXPECT_EQ(again->mark, engine::kMarkArpOnly);
    EXPECT_FALSE(Find(leaving)) << "a host that left is not alive by its lingering entry";
}

// Samba reports zeros; the history keeps the address the neighbour table
// gave, and a new address on the host is a change of MAC found through it.
TEST_F(IdentifyLabTest, SavedHardwareAddressIsTheNeighbourTablesAndShowsAChange) {
    OptionsSetting.ExtendedHostInfo = true;
    OptionsSetting.ScanPort = false;
    ASSERT_TRUE(Scan());
    vantor::history::ScanRecord before;
    before.hosts = vantor::history::HostsOf(model);
    const auto first = Saved(samba);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->hwAddress, "00-0C-29-12-34-56");

    lab->SetHardwareAddress(*samba, "00:0c:29:65:43:21");
    // This kernel learns the new address when it next resolves the host.
    test::RunOrThrow("ip neigh flush to " + samba->address);
    ASSERT_TRUE(Scan());
    vantor::history::ScanRecord now;
    now.hosts = vantor::history::HostsOf(model);
    lab->SetHardwareAddress(*samba, "00:0c:29:12:34:56");
    test::RunOrThrow("ip neigh flush to " + samba->address);

    const auto second = Saved(samba);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->hwAddress, "00-0C-29-65-43-21");
    const vantor::history::ScanChanges changes = vantor::history::Compare(&before, now);
    const auto changed = std::find_if(changes.changed.begin(), changes.changed.end(),
                                      [&](const vantor::history::ChangedHost& host) {
                                          return host.now.address == second->address;
                                      });
    ASSERT_NE(changed, changes.changed.end());
    EXPECT_TRUE(changed->hardwareChanged);
    EXPECT_FALSE(changed->hostNameChanged);
    EXPECT_EQ(changed->before.hwAddress, "00-0C-29-12-34-56");
}

// The scanner's neighbour entry for a lab host, if the kernel holds one.
std::optional<vantor::net::NeighbourEntry> NeighbourEntryOf(const test::LabHost& host) {
    const auto table = vantor::net::ReadNeighbourTable();
    if (!table) {
        return std::nullopt;
    }
    const std::uint32_t address = inet_addr(host.address.c_str());
    const auto entry = std::find_if(
        table->begin(), table->end(),
        [address](const vantor::net::NeighbourEntry& e) { return e.address == address; });
    return entry == table->end() ? std::nullopt : std::optional(*entry);
}

// A host that answered ARP and then left: its entry is still REACHABLE,
// confirmed before the sweep, and the sweep must not list the host as
// answering ARP. With CAP_NET_ADMIN the entry is set back to STALE first;
// without it the entry stays as it was.
TEST_F(IdentifyLabTest, EntryConfirmedBeforeTheSweepIsNoArpAnswer) {
    OptionsSetting.ExtendedHostInfo = true;
    OptionsSetting.ScanPort = false;
    // Long enough that the kernel keeps the entry REACHABLE over the scan.
    const std::string reachableTime =
        "/proc/sys/net/ipv4/neigh/" + lab->ScannerInterface() + "/base_reachable_time_ms";
    std::string kept;
    std::ifstream(reachableTime) >> kept;
    std::ofstream(reachableTime) << "600000";
    for (const bool mayChangeTable : {true, false}) {
        SCOPED_TRACE(mayChangeTable ? "with CAP_NET_ADMIN" : "without CAP_NET_ADMIN");
        const test::LabHost& host = lab->AddHost();
        ASSERT_TRUE(test::AnswersEcho(host.address));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto entry = NeighbourEntryOf(host);
                return entry && entry->IsReachable();
            },
            20000));
        lab->Disconnect(host);

        // Capabilities belong to threads: the scan starts on this one.
        ASSERT_TRUE(mayChangeTable || test::SetEffectiveCapability(CAP_NET_ADMIN, false));
        const auto sweepStart = std::chrono::steady_clock::now();
        const bool scanned = Scan();
        ASSERT_TRUE(test::SetEffectiveCapability(CAP_NET_ADMIN, true));
        ASSERT_TRUE(scanned);
        EXPECT_FALSE(Find(&host)) << "listed by an entry confirmed before the sweep";
        if (!mayChangeTable) {
            const auto entry = NeighbourEntryOf(host);
            ASSERT_TRUE(entry && entry->confirmedAgo);
            EXPECT_TRUE(entry->IsReachable()) << "the entry was left as it was";
            const auto sinceSweep = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - sweepStart);
            EXPECT_GT(entry->confirmedAgo->count(), sinceSweep.count());
        }
    }
    std::ofstream(reachableTime) << kept;
}

}  // namespace
