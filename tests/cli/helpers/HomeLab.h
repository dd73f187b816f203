#pragma once

// A home's devices as lab hosts for the end-to-end test of device kinds,
// and what each of their rows must show.

#include <poll.h>
#include <sys/socket.h>

#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostinfo/DnsSd.h"
#include "hostinfo/Mdns.h"
#include "support/Avahi.h"
#include "support/BannerServer.h"
#include "support/Datagram.h"
#include "support/Lab.h"

namespace vantor::test::home {

using namespace std::chrono_literals;

// A NAS announces its file services; its model comes from its UPnP device.
inline const char* const kNasServices =
    "<?xml version=\"1.0\" standalone='no'?>\n<service-group><name>diskstation</name>"
    "<service><type>_smb._tcp</type><port>445</port></service>"
    "<service><type>_adisk._tcp</type><port>9</port>"
    "<txt-record>sys=waMa=0,adVF=0x100</txt-record></service></service-group>\n";

inline constexpr std::uint16_t kDescriptionPort = 49152;  // the UPnP responder's

// The ports whose answers tell what a device is.
inline const QString kPorts = QStringLiteral("22,80,443,8080");

// A home's devices as hosts of the lab, each on an address of its own: a
// printer and a TV that publish their models over DNS-SD (avahi-daemon), a
// router with a UPnP gateway, a web page and an SSH server, a NAS with file
// services over DNS-SD, a UPnP device naming its model and a TLS web page;
// and hostile hosts for each source: an mDNS answer that loops with an XML bomb
// for a description, a LOCATION naming the plain host, a description that
// drips forever, and web ports that never end their answer. The plain host
// offers nothing, and listens where the LOCATION points, to tell whether it
// was followed.
struct HomeLab {
    // Addresses of the hostile host besides its own.
    static inline const QString kElsewhere = QStringLiteral("10.200.0.17");
    static inline const QString kDrip = QStringLiteral("10.200.0.18");

    HomeLab()
        : printer(lab.AddHost()),   // 10.200.0.10
          tv(lab.AddHost()),        // .11
          router(lab.AddHost()),    // .12
          nas(lab.AddHost()),       // .13
          endless(lab.AddHost()),   // .14
          plain(lab.AddHost()),     // .15
          hostile(lab.AddHost()) {  // .16 and the addresses below
        for (const QString& address : {kElsewhere, kDrip}) {
            lab.Run(hostile, "ip addr add " + address.toStdString() + "/24 dev lab0");
        }
        const std::string responder = "exec python3 " +
                                      qEnvironmentVariable("VANTOR_SOURCE_DIR").toStdString() +
                                      "/tests/support/upnp_responder.py --lifetime 120 ";
        lab.Start(router, responder + "--profile gateway");
        lab.Start(nas, responder + "--profile nas");
        lab.Start(hostile, responder + "--dnssd --profile bomb --elsewhere " + plain.address +
                               " --at " + kElsewhere.toStdString() + "=elsewhere --at " +
                               kDrip.toStdString() + "=drip");
        avahi.push_back(std::make_unique<vantor::test::AvahiHost>(lab, printer, "printer",
                                                                  vantor::test::kPrinterServices));
        avahi.push_back(
            std::make_unique<vantor::test::AvahiHost>(lab, tv, "tv", vantor::test::kTvServices));
        avahi.push_back(
            std::make_unique<vantor::test::AvahiHost>(lab, nas, "diskstation", kNasServices));
        using Pace = vantor::test::BannerScript::Pace;
        const auto serve = [this](const vantor::test::LabHost& host, std::uint16_t port,
                                  vantor::test::BannerScript script,
                                  const vantor::test::TestCertificate* tls = nullptr) {
            servers.push_back(std::make_unique<vantor::test::BannerServer>(
                vantor::test::BoundSocketIn(host, SOCK_STREAM, port), std::move(script), tls));
        };
        serve(router, 80,
              {vantor::test::WebAnswer("200 OK", "FRITZ!OS Guest",
                                       "<html><head><title>FRITZ!Box</title></head></html>")});
        serve(router, 22, {"SSH-2.0-dropbear_2022.83\r\n", Pace::Whole, true});
        serve(nas, 443,
              {vantor::test::WebAnswer("200 OK", "nginx",
                                       "<html><head><title>Synology DiskStation</title></html>")},
              &nasCertificate);
        // A head that never ends, and one that comes a byte at a time: its
        // Server line would come after some 5 s, its title later still.
        serve(endless, 80, {"HTTP/1.1 200 OK\r\nX-Filler: ", Pace::Endless});
        serve(endless, 8080,
              {"HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(200, 'a') +
                   "\r\nServer: slow\r\n\r\n<title>Slow</title>",
               Pace::Drip});
        decoy = vantor::test::BoundSocketIn(plain, SOCK_STREAM, kDescriptionPort);
    }

    // Every device answers what it will be asked.
    [[nodiscard]] bool Ready() {
        return QTest::qWaitFor(
            [this] {
                return TellsItsModel(printer) && TellsItsModel(tv) && PublishesServices(nas) &&
                       Listening(router, "ss -Hlun 'sport = :1900'") &&
                       Listening(nas, "ss -Hlun 'sport = :1900'") &&
                       Listening(hostile, "ss -Hlun 'sport = :5353'");
            },
            30000);
    }

    [[nodiscard]] bool DecoyWasContacted() const {
        pollfd wait{decoy.Fd(), POLLIN, 0};
        return ::poll(&wait, 1, 0) == 1;
    }

    vantor::test::Lab lab;
    const vantor::test::LabHost& printer;
    const vantor::test::LabHost& tv;
    const vantor::test::LabHost& router;
    const vantor::test::LabHost& nas;
    const vantor::test::LabHost& endless;
    const vantor::test::LabHost& plain;
    const vantor::test::LabHost& hostile;
    const vantor::test::TestCertificate nasCertificate =
        vantor::test::TestCertificate::Make(QStringLiteral("diskstation.synology.me"));
    std::vector<std::unique_ptr<vantor::test::AvahiHost>> avahi;
    std::vector<std::unique_ptr<vantor::test::BannerServer>> servers;
    vantor::net::Socket decoy;

private:
    // What the host answers to one DNS-SD question, waited for briefly.
    static std::optional<vantor::hostinfo::DnsSdAnswer> Announced(
        const vantor::test::LabHost& host) {
        const auto answer = vantor::test::AskOnce(host.address, vantor::hostinfo::kMdnsPort,
                                                  vantor::hostinfo::DnsSdQuery(0x4242), 200ms);
        return answer ? vantor::hostinfo::ParseDnsSdAnswer(answer->bytes, 0x4242) : std::nullopt;
    }
    static bool PublishesServices(const vantor::test::LabHost& host) {
        const auto services = Announced(host);
        return services && !services->services.isEmpty();
    }
    // Under load the scan once found the printer's service type listed but
    // not its TXT record yet: the lab is ready once the model itself is told.
    static bool TellsItsModel(const vantor::test::LabHost& host) {
        const auto services = Announced(host);
        return services && !services->txtModel.isEmpty();
    }
    bool Listening(const vantor::test::LabHost& host, const std::string& command) {
        std::string output;
        lab.Run(host, command, &output);
        return !output.empty();
    }
};

// What each row must show: its kind as the window and CSV write it, as JSON
// codes it, its model, services and the evidence that decided.
struct Expected {
    QString address;
    QString kind;
    QString kindCode;
    QString model;
    QStringList services;
    // The first line decides, the others are among the lines; none for a
    // host that tells nothing.
    QStringList evidence;
};

inline QString AddressOf(const vantor::test::LabHost& host) {
    return QString::fromStdString(host.address);
}

inline std::vector<Expected> ExpectedRows(const HomeLab& home) {
    const QString router = QStringLiteral("Router or network equipment");
    std::vector<Expected> rows = {
        {AddressOf(home.printer),
         "Printer",
         "printer",
         "HP LaserJet Pro M404dn",
         {"_http._tcp", "_ipp._tcp"},
         {"Printer: announces _ipp._tcp"}},
        {AddressOf(home.tv),
         "TV or media player",
         "tv",
         "Chromecast Ultra",
         {"_googlecast._tcp"},
         {"TV or media player: announces _googlecast._tcp"}},
        {AddressOf(home.router),
         router,
         "router",
         "AVM FRITZ!Box 7590",
         {},
         {router + ": UPnP InternetGatewayDevice", router + ": HTTP title FRITZ!Box (outweighed)",
          router + ": SSH banner dropbear (outweighed)", "Model from the UPnP description"}},
        {AddressOf(home.nas),
         "NAS or storage",
         "nas",
         "Synology DS920+",
         {"_adisk._tcp", "_smb._tcp"},
         {"NAS or storage: announces _adisk._tcp",
          "NAS or storage: HTTP title DiskStation (outweighed)",
          "NAS or storage: TLS certificate synology (outweighed)",
          "Model from the UPnP description"}},
    };
    // The hostile hosts and the plain one: nothing to tell.
    for (const QString& address : {AddressOf(home.endless), AddressOf(home.plain),
                                   AddressOf(home.hostile), home.kElsewhere, home.kDrip}) {
        rows.push_back({address, "Unknown", "unknown", "", {}, {}});
    }
    return rows;
}

}  // namespace vantor::test::home
