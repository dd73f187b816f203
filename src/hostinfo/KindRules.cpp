#include "hostinfo/KindRules.h"

#include <algorithm>
#include <array>

#include "engine/CellTexts.h"
#include "engine/IpAddress.h"

namespace vantor::hostinfo {
namespace {

using enum DeviceKind;
using enum EvidenceSource;

// First match wins, so the order settles conflicting evidence:
// 1. what names the device's role outright (a UPnP device type, a service
//    only one kind of device offers, a maker of one kind of device);
// 2. what its web pages and certificates say;
// 3. weak hints that many kinds share (a host name, SSH, NetBIOS, file
//    sharing), so that a printer or NAS that also runs SSH or Samba stays a
//    printer or NAS.
constexpr std::array kRules{
    // UPnP device types.
    KindRule{Camera, UpnpDeviceType, "DigitalSecurityCamera"},
    KindRule{Printer, UpnpDeviceType, "device:Printer"},
    KindRule{TvOrMedia, UpnpDeviceType, "MediaRenderer"},
    KindRule{Router, UpnpDeviceType, "InternetGatewayDevice"},
    KindRule{Router, UpnpDeviceType, "WLANAccessPointDevice"},
    // DNS-SD services of one kind of device.
    KindRule{Camera, Service, "_axis-video._tcp"},
    KindRule{Printer, Service, "_ipp._tcp"},
    KindRule{Printer, Service, "_ipps._tcp"},
    KindRule{Printer, Service, "_printer._tcp"},
    KindRule{Printer, Service, "_pdl-datastream._tcp"},
    KindRule{TvOrMedia, Service, "_googlecast._tcp"},
    KindRule{TvOrMedia, Service, "_airplay._tcp"},
    KindRule{TvOrMedia, Service, "_raop._tcp"},
    KindRule{TvOrMedia, Service, "_spotify-connect._tcp"},
    KindRule{TvOrMedia, Service, "_androidtvremote2._tcp"},
    KindRule{TvOrMedia, Service, "_sonos._tcp"},
    KindRule{SmartHome, Service, "_hap._tcp"},
    KindRule{SmartHome, Service, "_hue._tcp"},
    KindRule{SmartHome, Service, "_matter._tcp"},
    KindRule{SmartHome, Service, "_shelly._tcp"},
    KindRule{SmartHome, Service, "_esphomelib._tcp"},
    KindRule{Nas, Service, "_adisk._tcp"},
    KindRule{PhoneOrTablet, Service, "_apple-mobdev2._tcp"},
    // Makers of one kind of device, as the IEEE registry and UPnP name them.
    KindRule{Camera, Vendor, "Hikvision"},
    KindRule{Camera, Vendor, "Dahua"},
    KindRule{Camera, Vendor, "Axis Communications"},
    KindRule{Camera, Vendor, "Reolink"},
    KindRule{Nas, Vendor, "Synology"},
    KindRule{Nas, Vendor, "QNAP"},
    KindRule{Nas, UpnpModel, "DiskStation"},
    KindRule{Router, Vendor, "Routerboard"},
    KindRule{Router, Vendor, "Ubiquiti"},
    KindRule{Router, Vendor, "AVM Audiovisuelles"},
    KindRule{Printer, Vendor, "Brother Industries"},
    KindRule{Printer, Vendor, "Seiko Epson"},
    KindRule{Printer, Vendor, "Lexmark"},
    KindRule{TvOrMedia, Vendor, "Roku"},
    KindRule{TvOrMedia, Vendor, "Sonos"},
    KindRule{SmartHome, UpnpModel, "hue bridge"},
    KindRule{SmartHome, Vendor, "Espressif"},
    KindRule{SmartHome, Vendor, "Tuya"},
    KindRule{SmartHome, Vendor, "Signify"},
    KindRule{Computer, Vendor, "Raspberry Pi"},
    // Web pages, servers and certificates.
    KindRule{Camera, HttpServer, "Hikvision-Webs"},
    KindRule{Router, HttpTitle, "RouterOS"},
    KindRule{Router, HttpTitle, "OpenWrt"},
    KindRule{Router, HttpTitle, "LuCI"},
    KindRule{Router, HttpTitle, "FRITZ!Box"},
    KindRule{Nas, HttpTitle, "DiskStation"},
    KindRule{Nas, HttpTitle, "QTS"},
    KindRule{Nas, HttpTitle, "TrueNAS"},
    KindRule{Nas, TlsName, "synology"},
    KindRule{Printer, HttpTitle, "LaserJet"},
    // Weak hints.
    KindRule{PhoneOrTablet, HostName, "iPhone"},
    KindRule{PhoneOrTablet, HostName, "iPad"},
    KindRule{PhoneOrTablet, HostName, "android"},
    KindRule{PhoneOrTablet, HostName, "Galaxy"},
    KindRule{Router, SshBanner, "dropbear"},
    KindRule{Computer, HostName, "DESKTOP-"},
    KindRule{Computer, HostName, "LAPTOP-"},
    KindRule{Computer, NetBiosUser, ""},
    KindRule{Computer, Service, "_workstation._tcp"},
    KindRule{Computer, Service, "_rfb._tcp"},
    KindRule{Computer, Service, "_ssh._tcp"},
    KindRule{Computer, Service, "_sftp-ssh._tcp"},
    KindRule{Computer, SshBanner, "OpenSSH"},
    KindRule{Computer, NetBiosWorkGroup, ""},
    KindRule{Nas, UpnpDeviceType, "MediaServer"},
    KindRule{Nas, Service, "_smb._tcp"},
    KindRule{Nas, Service, "_afpovertcp._tcp"},
    KindRule{Nas, Service, "_nfs._tcp"},
};

struct KindNames {
    DeviceKind kind;
    const char* text;
    const char* code;
};

constexpr std::array kKindNames{
    KindNames{Unknown, "Unknown", "unknown"},
    KindNames{Computer, "Computer", "computer"},
    KindNames{Printer, "Printer", "printer"},
    KindNames{PhoneOrTablet, "Phone or tablet", "phone"},
    KindNames{TvOrMedia, "TV or media player", "tv"},
    KindNames{Nas, "NAS or storage", "nas"},
    KindNames{Router, "Router or network equipment", "router"},
    KindNames{Camera, "Camera", "camera"},
    KindNames{SmartHome, "Smart-home device", "smart-home"},
};

const KindNames& NamesOf(DeviceKind kind) {
    for (const KindNames& names : kKindNames) {
        if (names.kind == kind) {
            return names;
        }
    }
    return kKindNames.front();
}

// A cell's value, or empty where it holds a text for a missing value.
QString Told(const QString& cell) {
    const QString trimmed = cell.trimmed();
    if (trimmed == engine::kNotAvailableText || trimmed == engine::kNoReplyText ||
        trimmed == engine::kNoNameText) {
        return {};
    }
    return trimmed;
}

bool AnyContains(const QStringList& texts, const QString& needle) {
    for (const QString& text : texts) {
        if (text.contains(needle, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The texts of the host that one source offers.
QStringList TextsOf(EvidenceSource source, const engine::DeviceEvidence& evidence,
                    const RowFacts& facts) {
    QStringList texts;
    switch (source) {
        case Service:
            return evidence.services;
        case UpnpDeviceType:
            return {evidence.upnp.deviceType};
        case UpnpModel:
            return {evidence.upnp.manufacturer, evidence.upnp.modelName};
        case HttpTitle:
            for (const engine::HttpEvidence& page : evidence.http) {
                texts << page.title;
            }
            return texts;
        case HttpServer:
            for (const engine::HttpEvidence& page : evidence.http) {
                texts << page.server;
            }
            return texts;
        case TlsName:
            for (const engine::HttpEvidence& page : evidence.http) {
                texts << page.tlsSubject;
            }
            return texts;
        case SshBanner:
            return {evidence.sshBanner};
        case Vendor:
            return {Told(facts.vendor)};
        case HostName:
            return {Told(facts.hostName)};
        case NetBiosUser:
            return {Told(facts.user)};
        case NetBiosWorkGroup:
            return {Told(facts.workGroup)};
    }
    return texts;
}

bool Matches(const KindRule& rule, const engine::DeviceEvidence& evidence, const RowFacts& facts) {
    const QString needle = QString::fromLatin1(rule.needle);
    const QStringList texts = TextsOf(rule.source, evidence, facts);
    if (needle.isEmpty()) {
        return !texts.join(QString()).isEmpty();
    }
    if (rule.source == Service) {
        return texts.contains(needle, Qt::CaseInsensitive);
    }
    return AnyContains(texts, needle);
}

// "Brother HL-L2350DW" from maker and model, without saying the maker twice.
const QString kDeviceInfoService = QStringLiteral("_device-info._tcp");

QString UpnpModelText(const engine::UpnpEvidence& upnp) {
    const QString maker = upnp.manufacturer.trimmed();
    const QString model = upnp.modelName.trimmed();
    if (maker.isEmpty() || model.startsWith(maker, Qt::CaseInsensitive)) {
        return model;
    }
    if (model.isEmpty()) {
        return {};
    }
    return maker + QLatin1Char(' ') + model;
}

void TakeIfGiven(QString& into, const QString& part) {
    if (!part.isEmpty()) {
        into = part;
    }
}

void MergePage(engine::HttpEvidence& into, const engine::HttpEvidence& part) {
    TakeIfGiven(into.title, part.title);
    TakeIfGiven(into.server, part.server);
    TakeIfGiven(into.tlsSubject, part.tlsSubject);
}

}  // namespace

QString KindText(DeviceKind kind) {
    return QString::fromLatin1(NamesOf(kind).text);
}

QString KindCode(DeviceKind kind) {
    return QString::fromLatin1(NamesOf(kind).code);
}

std::optional<DeviceKind> KindOfText(const QString& text) {
    for (const KindNames& names : kKindNames) {
        if (text == QLatin1String(names.text) || text == QLatin1String(names.code)) {
            return names.kind;
        }
    }
    return std::nullopt;
}

std::span<const KindRule> KindRuleTable() {
    return kRules;
}

QString RuleWords(const KindRule& rule) {
    const QString needle = QString::fromLatin1(rule.needle);
    switch (rule.source) {
        case Service:
            return QStringLiteral("announces %1").arg(needle);
        case UpnpDeviceType:
            return QStringLiteral("UPnP %1").arg(needle);
        case UpnpModel:
            return QStringLiteral("UPnP model %1").arg(needle);
        case HttpTitle:
            return QStringLiteral("HTTP title %1").arg(needle);
        case HttpServer:
            return QStringLiteral("HTTP server %1").arg(needle);
        case TlsName:
            return QStringLiteral("TLS certificate %1").arg(needle);
        case SshBanner:
            return QStringLiteral("SSH banner %1").arg(needle);
        case Vendor:
            return QStringLiteral("vendor %1").arg(needle);
        case HostName:
            return QStringLiteral("host name %1").arg(needle);
        case NetBiosUser:
            return QStringLiteral("NetBIOS names a logged-on user");
        case NetBiosWorkGroup:
            return QStringLiteral("NetBIOS names a workgroup");
    }
    return needle;
}

Identification IdentifyDevice(const engine::DeviceEvidence& evidence, const RowFacts& facts) {
    Identification found;
    bool decided = false;
    for (const KindRule& rule : kRules) {
        if (!Matches(rule, evidence, facts)) {
            continue;
        }
        QString line = KindText(rule.kind) + QStringLiteral(": ") + RuleWords(rule);
        if (decided) {
            line += QStringLiteral(" (outweighed)");
        } else {
            found.kind = rule.kind;
            decided = true;
        }
        found.evidence << line;
    }
    // File servers fill device-info's model with the Finder icon they want
    // ("Xserve", "MacSamba"), not with what they are: a UPnP description's
    // model names the box better.
    const QString txt = evidence.txtModel.trimmed();
    const QString upnp = UpnpModelText(evidence.upnp);
    const bool txtFirst =
        !txt.isEmpty() && (upnp.isEmpty() || evidence.txtModelService != kDeviceInfoService);
    if (txtFirst) {
        found.model = txt;
        found.evidence << QStringLiteral("Model from the TXT record of %1")
                              .arg(evidence.txtModelService.isEmpty() ? QStringLiteral("a service")
                                                                      : evidence.txtModelService);
    } else if (!upnp.isEmpty()) {
        found.model = upnp;
        found.evidence << QStringLiteral("Model from the UPnP description");
    }
    return found;
}

Identification IdentifyRow(const engine::ResultRows& rows, int row) {
    const RowFacts facts{
        rows.GetCell(row, engine::kColumnVendor), rows.GetCell(row, engine::kColumnWorkGroup),
        rows.GetCell(row, engine::kColumnHostName), rows.GetCell(row, engine::kColumnUser)};
    return IdentifyDevice(rows.RowEvidence(row), facts);
}

void MergeEvidence(engine::DeviceEvidence& into, const engine::DeviceEvidence& part) {
    for (const QString& service : part.services) {
        if (!service.isEmpty() && !into.services.contains(service)) {
            into.services << service;
        }
    }
    into.services.sort();
    if (!part.txtModel.isEmpty()) {
        into.txtModel = part.txtModel;
        into.txtModelService = part.txtModelService;
    }
    TakeIfGiven(into.upnp.friendlyName, part.upnp.friendlyName);
    TakeIfGiven(into.upnp.manufacturer, part.upnp.manufacturer);
    TakeIfGiven(into.upnp.modelName, part.upnp.modelName);
    TakeIfGiven(into.upnp.deviceType, part.upnp.deviceType);
    for (const engine::HttpEvidence& page : part.http) {
        auto same = std::find_if(into.http.begin(), into.http.end(),
                                 [&page](const auto& had) { return had.port == page.port; });
        if (same == into.http.end()) {
            into.http.append(page);
        } else {
            MergePage(*same, page);
        }
    }
    TakeIfGiven(into.sshBanner, part.sshBanner);
}

}  // namespace vantor::hostinfo
