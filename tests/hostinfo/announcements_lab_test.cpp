// What hosts announce about themselves, gathered by the host-information
// pass from lab hosts like those of a home: avahi-daemon publishing a
// printer and a TV, a UPnP media renderer and a gateway, and hostile hosts
// (an mDNS answer that loops with an XML bomb for a description, a LOCATION
// on another host, a redirect to it, a description that drips forever, one
// of 10 MB). The
// UPnP devices are addresses of one lab host, all answered by one responder
// process, as the benchmark's block is.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <memory>

#include "engine/IpAddress.h"
#include "helpers/RowsAndDisplay.h"
#include "hostinfo/Announcements.h"
#include "hostinfo/DnsSd.h"
#include "hostinfo/Mdns.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/Ssdp.h"
#include "settings/Global.h"
#include "support/Avahi.h"
#include "support/Datagram.h"
#include "support/Lab.h"

using namespace vantor;
using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kHttpPort = 49152;
constexpr int kWaitTime = 1000;

class AnnouncementsLab : public testing::Test {
protected:
    static void SetUpTestSuite() {
        lab = new test::Lab;
        printer = &lab->AddHost();
        tv = &lab->AddHost();
        devices = &lab->AddHost();
        plain = &lab->AddHost();
        decoy = &lab->AddHost();
        std::string profiles;
        int octet = 100;
        for (const auto& [device, profile] : kDevices) {
            const std::string address = "10.200.0." + std::to_string(octet++);
            lab->Run(*devices, "ip addr add " + address + "/24 dev lab0");
            deviceHosts.push_back(std::make_unique<test::LabHost>(
                test::LabHost{devices->netns, address, devices->scannerLink}));
            device = deviceHosts.back().get();
            profiles += " --at " + address + "=" + profile;
        }
        printerAvahi = new test::AvahiHost(*lab, *printer, "printer", test::kPrinterServices);
        tvAvahi = new test::AvahiHost(*lab, *tv, "tv", test::kTvServices);
        const std::string responder = "exec python3 " +
                                      qEnvironmentVariable("VANTOR_SOURCE_DIR").toStdString() +
                                      "/tests/support/upnp_responder.py --lifetime 120 "
                                      "--dnssd --profile none --elsewhere " +
                                      decoy->address + profiles;
        lab->Start(*devices, responder);
        decoyListener = new net::Socket(test::BoundSocketIn(*decoy, SOCK_STREAM, kHttpPort));
        ASSERT_TRUE(QTest::qWaitFor([] { return Listening(*devices); }, 20000))
            << "no responder on " << devices->address;
        for (const auto* host : {printer, tv}) {
            ASSERT_TRUE(QTest::qWaitFor([host] { return PublishesAModel(*host); }, 20000))
                << "avahi-daemon on " << host->address << " never published its services";
        }
    }

    static void TearDownTestSuite() {
        delete decoyListener;
        delete lab;
        delete printerAvahi;
        delete tvAvahi;
    }

    static bool Listening(const test::LabHost& host) {
        std::string output;
        lab->Run(host,
                 "ss -Hlun 'sport = :1900'; ss -Hlun 'sport = :5353'; ss -Hltn 'sport = :" +
                     std::to_string(kHttpPort) + "'",
                 &output);
        return std::count(output.begin(), output.end(), '\n') >= 3;
    }

    // One DNS-SD question with a short wait: true once the model is published.
    static bool PublishesAModel(const test::LabHost& host) {
        const auto answer =
            test::AskOnce(host.address, hostinfo::kMdnsPort, hostinfo::DnsSdQuery(0x4242), 200ms);
        const auto services =
            answer ? hostinfo::ParseDnsSdAnswer(answer->bytes, 0x4242) : std::nullopt;
        return services && !services->txtModel.isEmpty();
    }

    void SetUp() override {
        settings::OptionsSetting.ScanPort = false;
        for (const auto* host :
             {printer, tv, renderer, gateway, hostile, elsewhere, redirect, drip, flood, plain}) {
            rows.AddResultRow(Address(*host), engine::kMarkReplied);
        }
    }

    static QString Address(const test::LabHost& host) {
        return QString::fromStdString(host.address);
    }

    // Runs one pass with the option as given; the time it took.
    std::chrono::milliseconds Pass(bool identify, std::chrono::milliseconds stopAfter = 0ms) {
        hostinfo::TNbt nbt;
        nbt.SetListView(&rows);
        nbt.SetDisplay(&display);
        nbt.SetLocalIP(test::Lab::kScannerAddress);
        nbt.SetWaitTime(kWaitTime);
        nbt.SetExtended(true);
        nbt.SetIdentifyKinds(identify);
        QElapsedTimer clock;
        clock.start();
        nbt.StartHostInfo();
        if (stopAfter > 0ms) {
            QTest::qWait(static_cast<int>(stopAfter.count()));
            nbt.StopHostInfo();
        }
        EXPECT_TRUE(QTest::qWaitFor([this] { return display.finishedCount == 1; }, 30000));
        const auto took = std::chrono::milliseconds(clock.elapsed());
        EXPECT_TRUE(nbt.WaitForHostInfo(10s));
        return took;
    }

    const engine::DeviceEvidence* EvidenceOf(const test::LabHost& host) const {
        const auto found = rows.evidence.constFind(Address(host));
        return found == rows.evidence.constEnd() ? nullptr : &*found;
    }

    static bool DecoyWasContacted() {
        pollfd wait{decoyListener->Fd(), POLLIN, 0};
        return ::poll(&wait, 1, 0) == 1;
    }

    static test::Lab* lab;
    static const test::LabHost *printer, *tv, *devices, *plain, *decoy;
    // Addresses of the devices host, each answered as its profile says.
    static const test::LabHost *renderer, *gateway, *hostile, *elsewhere, *redirect, *drip, *flood;
    static inline const std::vector<std::pair<const test::LabHost*&, const char*>> kDevices = {
        {renderer, "renderer"}, {gateway, "gateway"}, {hostile, "bomb"}, {elsewhere, "elsewhere"},
        {redirect, "redirect"}, {drip, "drip"},       {flood, "flood"}};
    static inline std::vector<std::unique_ptr<test::LabHost>> deviceHosts;
    static test::AvahiHost *printerAvahi, *tvAvahi;
    static net::Socket* decoyListener;

    test::MemoryRows rows;
    test::RecordingDisplay display;
};

test::Lab* AnnouncementsLab::lab = nullptr;
const test::LabHost *AnnouncementsLab::printer, *AnnouncementsLab::tv, *AnnouncementsLab::devices,
    *AnnouncementsLab::renderer, *AnnouncementsLab::gateway, *AnnouncementsLab::hostile,
    *AnnouncementsLab::elsewhere, *AnnouncementsLab::redirect, *AnnouncementsLab::drip,
    *AnnouncementsLab::flood, *AnnouncementsLab::plain, *AnnouncementsLab::decoy;
test::AvahiHost *AnnouncementsLab::printerAvahi, *AnnouncementsLab::tvAvahi;
net::Socket* AnnouncementsLab::decoyListener = nullptr;

TEST_F(AnnouncementsLab, EachHostGetsWhatItAnnouncesAndTheHostileOnesNothing) {
    const auto took = Pass(true);

    const engine::DeviceEvidence* fromPrinter = EvidenceOf(*printer);
    ASSERT_NE(fromPrinter, nullptr);
    EXPECT_EQ(fromPrinter->services, QStringList({"_http._tcp", "_ipp._tcp"}));
    EXPECT_EQ(fromPrinter->txtModel, "HP LaserJet Pro M404dn");
    EXPECT_EQ(fromPrinter->txtModelService, "_ipp._tcp");
    EXPECT_TRUE(fromPrinter->upnp.IsEmpty());

    const engine::DeviceEvidence* fromTv = EvidenceOf(*tv);
    ASSERT_NE(fromTv, nullptr);
    EXPECT_EQ(fromTv->services, QStringList({"_googlecast._tcp"}));
    EXPECT_EQ(fromTv->txtModel, "Chromecast Ultra");
    EXPECT_EQ(fromTv->txtModelService, "_googlecast._tcp");

    const engine::DeviceEvidence* fromRenderer = EvidenceOf(*renderer);
    ASSERT_NE(fromRenderer, nullptr);
    EXPECT_EQ(fromRenderer->upnp.deviceType, "urn:schemas-upnp-org:device:MediaRenderer:1");
    EXPECT_EQ(fromRenderer->upnp.friendlyName, "Living Room TV");
    EXPECT_EQ(fromRenderer->upnp.manufacturer, "Samsung Electronics");
    EXPECT_EQ(fromRenderer->upnp.modelName, "UE55TU7100");
    EXPECT_TRUE(fromRenderer->services.isEmpty());

    const engine::DeviceEvidence* fromGateway = EvidenceOf(*gateway);
    ASSERT_NE(fromGateway, nullptr);
    EXPECT_EQ(fromGateway->upnp.deviceType, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
    EXPECT_EQ(fromGateway->upnp.manufacturer, "AVM");
    EXPECT_EQ(fromGateway->upnp.modelName, "FRITZ!Box 7590");

    for (const auto* host : {hostile, elsewhere, redirect, drip, flood, plain}) {
        EXPECT_EQ(EvidenceOf(*host), nullptr) << host->address;
        EXPECT_EQ(rows.InfoCells(Address(*host))[1], "N/A") << host->address;
    }
    EXPECT_EQ(rows.evidenceDeliveries, 4);
    EXPECT_FALSE(DecoyWasContacted());
    // The endless description is given up at its own bound, not at the
    // server's 30 s: the pass takes the hosts' wait and the fetch's bound.
    EXPECT_LT(took, std::chrono::milliseconds(kWaitTime) + hostinfo::kFetchBound + 1500ms);
}

// Stopped while the endless description still drips, the pass ends at once
// and takes nothing late.
TEST_F(AnnouncementsLab, StopEndsTheFetchesWithThePass) {
    const auto stopAt = std::chrono::milliseconds(kWaitTime) + 300ms;
    const auto took = Pass(true, stopAt);
    EXPECT_LT(took, stopAt + 600ms);
    EXPECT_NE(EvidenceOf(*renderer), nullptr);
    EXPECT_EQ(EvidenceOf(*drip), nullptr);
}

// Off, not one packet beyond the node-status query and the name's question
// reaches a host: a listener on its ports 1900 and 5353 sees nothing. On, the
// same listeners see the search and the services question.
TEST_F(AnnouncementsLab, OptionOffAsksNothingMore) {
    const net::Socket ssdp = test::BoundSocketIn(*plain, SOCK_DGRAM, hostinfo::kSsdpPort);
    const net::Socket mdns = test::BoundSocketIn(*plain, SOCK_DGRAM, hostinfo::kMdnsPort);
    Pass(false);
    EXPECT_FALSE(test::ReceiveDatagram(ssdp, 300ms));
    const auto nameQuestion = test::ReceiveDatagram(mdns, 300ms);
    ASSERT_TRUE(nameQuestion);  // the name is asked as before
    EXPECT_EQ(nameQuestion->bytes.size(),
              hostinfo::MdnsReverseQuery(inet_addr(plain->address.c_str()), 1).size());
    EXPECT_FALSE(test::ReceiveDatagram(mdns, 300ms));
    EXPECT_TRUE(rows.evidence.isEmpty());

    display.finishedCount = 0;
    Pass(true);
    const auto search = test::ReceiveDatagram(ssdp, 300ms);
    ASSERT_TRUE(search);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(search->bytes.data()),
                           static_cast<qsizetype>(search->bytes.size()))
                    .startsWith("M-SEARCH * HTTP/1.1\r\n"));
}

}  // namespace
