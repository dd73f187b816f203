#include "hostinfo/DnsSd.h"

#include <QByteArray>
#include <algorithm>

#include "hostinfo/DnsWire.h"
#include "hostinfo/WireText.h"

namespace vantor::hostinfo {
namespace {

const QByteArray kServiceList = QByteArrayLiteral("_services._dns-sd._udp.local");

DnsName Labels(const QByteArray& dotted) {
    return dotted.split('.');
}

// "_ipp._tcp.local" as sent: a service type under .local.
bool IsServiceType(const DnsName& name) {
    return name.size() == 3 && name[0].size() > 1 && name[0].startsWith('_') &&
           name[0].size() <= kMaxServiceTextLength &&
           (name[1].compare("_tcp", Qt::CaseInsensitive) == 0 ||
            name[1].compare("_udp", Qt::CaseInsensitive) == 0) &&
           name[2].compare("local", Qt::CaseInsensitive) == 0;
}

QString ServiceText(const DnsName& type) {
    return CleanWireText(type[0] + '.' + type[1], kMaxServiceTextLength).toLower();
}

// The TXT record's value for `key` (keys match without regard to case).
std::optional<QByteArray> TxtValue(const DnsWire& wire, const DnsRecord& record,
                                   const QByteArray& key) {
    for (std::size_t at = record.data; at < record.next;) {
        const std::size_t length = wire.Bytes(at, 1)[0];
        if (at + 1 + length > record.next) {
            return std::nullopt;
        }
        const std::span<const std::uint8_t> bytes = wire.Bytes(at + 1, length);
        const QByteArray entry(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<qsizetype>(bytes.size()));
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0 && entry.left(equals).compare(key, Qt::CaseInsensitive) == 0) {
            return entry.mid(equals + 1);
        }
        at += 1 + length;
    }
    return std::nullopt;
}

struct ModelFound {
    int service = -1;  // its place in ModelServices(), lower is preferred
    int key = 0;
    QString text;
};

// A TXT record of an instance of a model-naming service type.
void TakeModel(const DnsWire& wire, const DnsRecord& record, ModelFound& found) {
    if (record.name.size() < 4) {
        return;
    }
    const DnsName type = record.name.mid(record.name.size() - 3);
    const auto& services = ModelServices();
    for (int s = 0; s < static_cast<int>(services.size()); ++s) {
        if (!SameDnsName(type, Labels(QByteArray(services[s].type) + ".local"))) {
            continue;
        }
        for (int k = 0; k < static_cast<int>(services[s].keys.size()); ++k) {
            const auto value = TxtValue(wire, record, services[s].keys[k]);
            const QString text = value ? CleanWireText(*value, kMaxModelTextLength) : QString();
            const bool better =
                found.service < 0 || s < found.service || (s == found.service && k < found.key);
            if (!text.isEmpty() && better) {
                found = {s, k, text};
            }
        }
    }
}

}  // namespace

const std::vector<ModelService>& ModelServices() {
    static const std::vector<ModelService> services = {
        {"_ipp._tcp", {"ty"}},
        {"_ipps._tcp", {"ty"}},
        {"_printer._tcp", {"ty"}},
        {"_pdl-datastream._tcp", {"ty"}},
        {"_googlecast._tcp", {"md", "fn"}},
        {"_airplay._tcp", {"model"}},
        {"_raop._tcp", {"am"}},
        {"_hap._tcp", {"md"}},
        {"_device-info._tcp", {"model"}},
    };
    return services;
}

std::vector<std::uint8_t> DnsSdQuery(std::uint16_t id) {
    QList<DnsQuestion> questions = {{kServiceList, kDnsTypePtr}};
    for (const ModelService& service : ModelServices()) {
        questions.append({QByteArray(service.type) + ".local", kDnsTypePtr});
    }
    return DnsQuery(id, questions);
}

// A truncated answer still counts: a responder cuts between records, and
// every record read is checked to lie within the datagram.
std::optional<DnsSdAnswer> ParseDnsSdAnswer(std::span<const std::uint8_t> datagram,
                                            std::uint16_t id) {
    const DnsWire wire(datagram);
    DnsHeader header;
    if (!ReadDnsHeader(wire, header) || header.id != id || !header.IsAnswer() ||
        header.questions > kDnsMaxRecords ||
        header.answers + header.authorities + header.additionals > kDnsMaxRecords) {
        return std::nullopt;
    }
    std::size_t at = kDnsHeaderSize;
    if (!SkipDnsQuestions(wire, at, header.questions)) {
        return std::nullopt;
    }
    const DnsName serviceList = Labels(kServiceList);
    const int records = header.answers + header.authorities + header.additionals;
    DnsSdAnswer answer;
    ModelFound model;
    for (int r = 0; r < records; ++r) {
        DnsRecord record;
        if (!ReadDnsRecord(wire, at, record)) {
            return std::nullopt;
        }
        if (!record.IsInternet()) {
            continue;
        }
        if (record.type == kDnsTypeTxt) {
            TakeModel(wire, record, model);
            continue;
        }
        if (record.type != kDnsTypePtr) {
            continue;
        }
        DnsName target;
        std::size_t data = record.data;
        if (!wire.Name(data, target) || data != record.next) {
            return std::nullopt;
        }
        // The list of types, or an instance of a type: either way the type is announced.
        const DnsName type = SameDnsName(record.name, serviceList) ? target : record.name;
        if (IsServiceType(type) && answer.services.size() < kMaxServices) {
            const QString text = ServiceText(type);
            if (!text.isEmpty() && !answer.services.contains(text)) {
                answer.services << text;
            }
        }
    }
    answer.services.sort();
    if (model.service >= 0) {
        answer.txtModel = model.text;
        answer.txtModelService = QString::fromLatin1(ModelServices()[model.service].type);
    }
    return answer;
}

}  // namespace vantor::hostinfo
