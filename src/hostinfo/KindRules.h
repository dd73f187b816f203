#pragma once

// What kind of device a host is, and its model, from what it announces about
// itself (DNS-SD services, UPnP description, web pages, SSH banner) and what
// the scan already holds (vendor, NetBIOS data, host name). One table of
// rules in priority order decides: the first rule whose evidence the host
// shows gives the kind. Nothing is guessed from timing or from open ports
// alone.

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

#include "engine/DeviceEvidence.h"
#include "engine/ResultRows.h"

namespace vantor::hostinfo {

enum class DeviceKind {
    Unknown,
    Computer,
    Printer,
    PhoneOrTablet,
    TvOrMedia,
    Nas,
    Router,
    Camera,
    SmartHome,
};

// "Printer", "TV or media player", ... as the window shows it.
[[nodiscard]] QString KindText(DeviceKind kind);
// "printer", "tv", ... for machine-read output.
[[nodiscard]] QString KindCode(DeviceKind kind);
// The kind whose text or code this is.
[[nodiscard]] std::optional<DeviceKind> KindOfText(const QString& text);

// Where a rule looks.
enum class EvidenceSource {
    Service,         // a DNS-SD service type, matched whole
    UpnpDeviceType,  // the UPnP deviceType
    UpnpModel,       // the UPnP manufacturer or modelName
    HttpTitle,       // a web page's title
    HttpServer,      // a web server's Server header
    TlsName,         // a certificate's subject name
    SshBanner,
    Vendor,            // the hardware address's vendor
    HostName,          // the name the host gives itself (NetBIOS, DNS or mDNS)
    NetBiosUser,       // any user NetBIOS names as logged on
    NetBiosWorkGroup,  // any workgroup NetBIOS names
};

struct KindRule {
    DeviceKind kind;
    EvidenceSource source;
    // Matched without regard to case: a service whole, other texts as a
    // part. Empty for the NetBIOS rules, which ask only for some value.
    const char* needle;
};

// The rules in priority order.
[[nodiscard]] std::span<const KindRule> KindRuleTable();
// The rule's evidence in words: "announces _ipp._tcp", "UPnP MediaRenderer".
[[nodiscard]] QString RuleWords(const KindRule& rule);

// The row's own cells that tell something; the texts for a missing value
// ("N/A", "N/S") count as none.
struct RowFacts {
    QString vendor;
    QString workGroup;
    QString hostName;
    QString user;
};

struct Identification {
    DeviceKind kind = DeviceKind::Unknown;
    QString model;
    // Every rule that matched, in priority order (the first one decided),
    // then where the model came from.
    QStringList evidence;
};

[[nodiscard]] Identification IdentifyDevice(const engine::DeviceEvidence& evidence,
                                            const RowFacts& facts);
// The same for a row of a list: its evidence, vendor and NetBIOS cells.
[[nodiscard]] Identification IdentifyRow(const engine::ResultRows& rows, int row);

// Adds a newly gathered part to what a row has: services joined without
// repeats and sorted, a page's fields by its port, and every other field
// taken where the part has one (an empty field keeps the earlier value).
void MergeEvidence(engine::DeviceEvidence& into, const engine::DeviceEvidence& part);

}  // namespace vantor::hostinfo
