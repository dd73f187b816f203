// The kind and model of a device from what it announces and what its row
// holds: one case a kind, conflicts settled by the table's order, models from
// TXT records and UPnP descriptions; the README's table is this one.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "hostinfo/KindRules.h"
#include "support/QtPrinters.h"

namespace vantor::hostinfo {
namespace {

engine::DeviceEvidence Services(const QStringList& services) {
    engine::DeviceEvidence evidence;
    evidence.services = services;
    return evidence;
}

engine::DeviceEvidence Upnp(const QString& deviceType, const QString& maker = {},
                            const QString& model = {}) {
    engine::DeviceEvidence evidence;
    evidence.upnp.deviceType = deviceType;
    evidence.upnp.manufacturer = maker;
    evidence.upnp.modelName = model;
    return evidence;
}

engine::DeviceEvidence Page(int port, const QString& title, const QString& server = {}) {
    engine::DeviceEvidence evidence;
    evidence.http.append({port, title, server, {}});
    return evidence;
}

engine::DeviceEvidence Banner(const QString& banner) {
    engine::DeviceEvidence evidence;
    evidence.sshBanner = banner;
    return evidence;
}

engine::DeviceEvidence WithTxtModel(engine::DeviceEvidence evidence, const QString& model,
                                    const QString& service) {
    evidence.txtModel = model;
    evidence.txtModelService = service;
    return evidence;
}

TEST(KindRules, EvidenceGivesKindModelAndTheDecidingLine) {
    const QString renderer = "urn:schemas-upnp-org:device:MediaRenderer:1";
    const QString gateway = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    const struct {
        const char* name;
        engine::DeviceEvidence evidence;
        RowFacts facts;
        DeviceKind kind;
        QString model;
        QString firstLine;
    } cases[] = {
        {"printer with a ty record",
         WithTxtModel(Services({"_http._tcp", "_ipp._tcp"}), "Brother HL-L2350DW series",
                      "_ipp._tcp"),
         {},
         DeviceKind::Printer,
         "Brother HL-L2350DW series",
         "Printer: announces _ipp._tcp"},
        {"cast TV",
         Services({"_googlecast._tcp"}),
         {},
         DeviceKind::TvOrMedia,
         {},
         "TV or media player: announces _googlecast._tcp"},
        {"UPnP media renderer",
         Upnp(renderer, "Samsung Electronics", "UE55TU7000"),
         {},
         DeviceKind::TvOrMedia,
         "Samsung Electronics UE55TU7000",
         "TV or media player: UPnP MediaRenderer"},
        {"UPnP gateway",
         Upnp(gateway, "AVM", "AVM FRITZ!Box 7590"),
         {},
         DeviceKind::Router,
         "AVM FRITZ!Box 7590",
         "Router or network equipment: UPnP InternetGatewayDevice"},
        {"RouterOS page",
         Page(80, "RouterOS router configuration page"),
         {},
         DeviceKind::Router,
         {},
         "Router or network equipment: HTTP title RouterOS"},
        {"dropbear",
         Banner("SSH-2.0-dropbear_2022.83"),
         {},
         DeviceKind::Router,
         {},
         "Router or network equipment: SSH banner dropbear"},
        {"Synology by vendor",
         {},
         {"Synology Incorporated", {}, {}, {}},
         DeviceKind::Nas,
         {},
         "NAS or storage: vendor Synology"},
        {"Time Machine disk",
         Services({"_adisk._tcp", "_smb._tcp"}),
         {},
         DeviceKind::Nas,
         {},
         "NAS or storage: announces _adisk._tcp"},
        {"iPhone",
         Services({"_apple-mobdev2._tcp"}),
         {},
         DeviceKind::PhoneOrTablet,
         {},
         "Phone or tablet: announces _apple-mobdev2._tcp"},
        {"phone by its name",
         {},
         {{}, {}, "Annas-iPhone.local", {}},
         DeviceKind::PhoneOrTablet,
         {},
         "Phone or tablet: host name iPhone"},
        {"camera",
         Upnp("urn:schemas-upnp-org:device:DigitalSecurityCamera:1"),
         {},
         DeviceKind::Camera,
         {},
         "Camera: UPnP DigitalSecurityCamera"},
        {"camera by vendor",
         {},
         {"Hangzhou Hikvision Digital Technology Co.,Ltd.", {}, {}, {}},
         DeviceKind::Camera,
         {},
         "Camera: vendor Hikvision"},
        {"HomeKit accessory",
         WithTxtModel(Services({"_hap._tcp"}), "Eve Energy", "_hap._tcp"),
         {},
         DeviceKind::SmartHome,
         "Eve Energy",
         "Smart-home device: announces _hap._tcp"},
        {"Windows PC",
         {},
         {"N/A", "WORKGROUP      ", "DESKTOP-7QK3M2A", "ALICE          "},
         DeviceKind::Computer,
         {},
         "Computer: host name DESKTOP-"},
        {"Linux desktop",
         Services({"_workstation._tcp"}),
         {},
         DeviceKind::Computer,
         {},
         "Computer: announces _workstation._tcp"},
        {"OpenSSH",
         Banner("SSH-2.0-OpenSSH_9.2p1 Debian-2"),
         {},
         DeviceKind::Computer,
         {},
         "Computer: SSH banner OpenSSH"},
        {"missing values tell nothing",
         {},
         {"N/A", "N/A", "N/S", "[不知]"},
         DeviceKind::Unknown,
         {},
         {}},
        {"an unknown service", Services({"_foo._tcp"}), {}, DeviceKind::Unknown, {}, {}},
        {"a part of a service is no service",
         Services({"_ipp._tcp.evil"}),
         {},
         DeviceKind::Unknown,
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Identification found = IdentifyDevice(c.evidence, c.facts);
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.model, c.model);
        if (c.firstLine.isEmpty()) {
            EXPECT_TRUE(found.evidence.isEmpty() || found.evidence.first().startsWith("Model"))
                << found.evidence.join(" | ").toStdString();
        } else {
            ASSERT_FALSE(found.evidence.isEmpty());
            EXPECT_EQ(found.evidence.first(), c.firstLine);
        }
    }
}

// A printer running SSH and Samba stays a printer; a NAS that answers
// NetBIOS stays a NAS; a TV that is also a HomeKit bridge stays a TV. The
// rules that lost are still listed, marked.
TEST(KindRules, ConflictingEvidenceIsSettledByPriority) {
    engine::DeviceEvidence printer = Services({"_ipp._tcp", "_smb._tcp", "_ssh._tcp"});
    printer.sshBanner = "SSH-2.0-OpenSSH_8.0";
    const Identification asPrinter = IdentifyDevice(printer, {});
    EXPECT_EQ(asPrinter.kind, DeviceKind::Printer);
    EXPECT_EQ(
        asPrinter.evidence,
        (QStringList{"Printer: announces _ipp._tcp", "Computer: announces _ssh._tcp (outweighed)",
                     "Computer: SSH banner OpenSSH (outweighed)",
                     "NAS or storage: announces _smb._tcp (outweighed)"}));

    const Identification nas =
        IdentifyDevice(Services({"_smb._tcp"}), {"Synology Incorporated", "WORKGROUP", {}, {}});
    EXPECT_EQ(nas.kind, DeviceKind::Nas);
    EXPECT_EQ(nas.evidence.first(), "NAS or storage: vendor Synology");

    engine::DeviceEvidence tv = Upnp("urn:schemas-upnp-org:device:MediaRenderer:1");
    tv.services = {"_hap._tcp"};
    EXPECT_EQ(IdentifyDevice(tv, {}).kind, DeviceKind::TvOrMedia);

    // A shared media library on a PC that a user is logged on to.
    const Identification pc = IdentifyDevice(Upnp("urn:schemas-upnp-org:device:MediaServer:1"),
                                             {{}, "OFFICE", "PC-7", "BOB"});
    EXPECT_EQ(pc.kind, DeviceKind::Computer);
}

TEST(KindRules, ModelPrefersTheTxtRecordAndNamesTheMakerOnce) {
    const engine::DeviceEvidence both =
        WithTxtModel(Upnp("urn:schemas-upnp-org:device:Printer:1", "Brother", "HL-L2350DW"),
                     "Brother HL-L2350DW series", "_ipp._tcp");
    const Identification found = IdentifyDevice(both, {});
    EXPECT_EQ(found.model, "Brother HL-L2350DW series");
    EXPECT_EQ(found.evidence.last(), "Model from the TXT record of _ipp._tcp");

    // A file server's device-info names a Finder icon: the UPnP model wins,
    // and device-info's is kept only when nothing else names one.
    const Identification nas = IdentifyDevice(
        WithTxtModel(Upnp({}, "Synology", "DS920+"), "Xserve", "_device-info._tcp"), {});
    EXPECT_EQ(nas.model, "Synology DS920+");
    EXPECT_EQ(nas.evidence.last(), "Model from the UPnP description");
    EXPECT_EQ(IdentifyDevice(WithTxtModel({}, "MacBookPro18,3", "_device-info._tcp"), {}).model,
              "MacBookPro18,3");

    EXPECT_EQ(IdentifyDevice(Upnp({}, "Synology", "Synology DS920+"), {}).model, "Synology DS920+");
    EXPECT_EQ(IdentifyDevice(Upnp({}, "Sonos, Inc.", {}), {}).model, QString());
    EXPECT_EQ(IdentifyDevice(Upnp({}, {}, "DS920+"), {}).evidence.last(),
              "Model from the UPnP description");
}

TEST(KindRules, KindsHaveDistinctTextsAndCodesThatReadBack) {
    QSet<QString> texts;
    QSet<QString> codes;
    for (const DeviceKind kind : {DeviceKind::Unknown, DeviceKind::Computer, DeviceKind::Printer,
                                  DeviceKind::PhoneOrTablet, DeviceKind::TvOrMedia, DeviceKind::Nas,
                                  DeviceKind::Router, DeviceKind::Camera, DeviceKind::SmartHome}) {
        texts.insert(KindText(kind));
        codes.insert(KindCode(kind));
        EXPECT_EQ(KindOfText(KindText(kind)), kind);
        EXPECT_EQ(KindOfText(KindCode(kind)), kind);
    }
    EXPECT_EQ(texts.size(), 9);
    EXPECT_EQ(codes.size(), 9);
    EXPECT_FALSE(KindOfText("toaster").has_value());
    // Every rule reads as its evidence.
    for (const KindRule& rule : KindRuleTable()) {
        EXPECT_FALSE(RuleWords(rule).isEmpty());
        EXPECT_NE(rule.kind, DeviceKind::Unknown);
    }
}

// The README's table of rules is this one, row by row: consecutive rules of
// one kind and source share a row.
TEST(KindRules, ReadmeListsEveryRuleInOrder) {
    QFile readme(qEnvironmentVariable("VANTOR_SOURCE_DIR") + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("\n## Device kinds\n"));
    ASSERT_GE(section, 0);
    static const QRegularExpression row(QStringLiteral(R"(^\| \d+ \| (.+) \| (.+) \|$)"));
    QStringList listed;
    for (const QString& line :
         text.mid(section + 1).section(QStringLiteral("\n## "), 0, 0).split('\n')) {
        if (const auto match = row.match(line); match.hasMatch()) {
            listed << match.captured(1) + QStringLiteral(": ") + match.captured(2);
        }
    }

    QStringList rules;
    const KindRule* previous = nullptr;
    for (const KindRule& rule : KindRuleTable()) {
        const QString needle = QString::fromLatin1(rule.needle);
        const QString quoted = needle.isEmpty() ? QString() : u'`' + needle + u'`';
        if (previous != nullptr && previous->kind == rule.kind && previous->source == rule.source &&
            !needle.isEmpty()) {
            rules.last() += QStringLiteral(", ") + quoted;
        } else {
            rules << KindText(rule.kind) + QStringLiteral(": ") +
                         RuleWords(rule).chopped(needle.size()) + quoted;
        }
        previous = &rule;
    }
    EXPECT_EQ(listed, rules);
}

}  // namespace
}  // namespace vantor::hostinfo
