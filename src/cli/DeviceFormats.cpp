#include "cli/DeviceFormats.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "cli/Formats.h"

namespace vantor::cli {
namespace {

using history::Device;

const QString kLineEnd = QStringLiteral("\r\n");
constexpr int kExchangeColumns = 5;

QString AddressText(const Device& device) {
    return device.address ? QHostAddress(*device.address).toString() : QString();
}

QString Time(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString YesNo(bool yes) {
    return yes ? QStringLiteral("yes") : QStringLiteral("no");
}

QByteArray DeviceListText(const std::vector<Device>& devices, const CellCleaner& clean) {
    const auto line = [](const QStringList& cells) {
        return QStringLiteral("%1  %2  %3  %4  %5")
                   .arg(cells[0], -17)
                   .arg(cells[1], -15)
                   .arg(cells[2], -5)
                   .arg(cells[3], -19)
                   .arg(cells[4])
                   .trimmed() +
               kLineEnd;
    };
    QString text =
        line({QStringLiteral("Device"), QStringLiteral("Last address"), QStringLiteral("Known"),
              QStringLiteral("Last seen (UTC)"), QStringLiteral("Label")});
    for (const Device& device : devices) {
        const QString seen =
            device.lastSeen.isValid()
                ? device.lastSeen.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                : QStringLiteral("-");
        text +=
            line({device.key, AddressText(device), YesNo(device.known), seen, clean(device.label)});
    }
    return text.toUtf8();
}

QByteArray DeviceListCsv(const std::vector<Device>& devices, const CellCleaner& clean) {
    QString text = QStringLiteral(
                       "MAC Address,IP Address,Label,Notes,Known,First Seen,Last Seen,Host Names,"
                       "Vendor,Details") +
                   kLineEnd;
    for (const Device& device : devices) {
        const QStringList fields{device.hwAddress,
                                 AddressText(device),
                                 CsvField(clean(device.label)),
                                 CsvField(clean(device.notes)),
                                 YesNo(device.known),
                                 Time(device.firstSeen),
                                 Time(device.lastSeen),
                                 CsvField(clean(device.names.join(QLatin1Char(' ')))),
                                 CsvField(clean(device.vendor)),
                                 CsvField(clean(device.details))};
        text += fields.join(QLatin1Char(',')) + kLineEnd;
    }
    return text.toUtf8();
}

QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QByteArray DeviceListJson(const std::vector<Device>& devices, const CellCleaner& clean) {
    QJsonArray list;
    for (const Device& device : devices) {
        QJsonArray names;
        for (const QString& name : device.names) {
            names.append(clean(name));
        }
        list.append(QJsonObject{
            {QStringLiteral("mac"), TextOrNull(device.hwAddress)},
            {QStringLiteral("address"), TextOrNull(AddressText(device))},
            {QStringLiteral("label"), clean(device.label)},
            {QStringLiteral("notes"), clean(device.notes)},
            {QStringLiteral("known"), device.known},
            {QStringLiteral("firstSeen"), TextOrNull(Time(device.firstSeen))},
            {QStringLiteral("lastSeen"), TextOrNull(Time(device.lastSeen))},
            {QStringLiteral("names"), names},
            {QStringLiteral("vendor"), TextOrNull(clean(device.vendor))},
            {QStringLiteral("details"), TextOrNull(device.details)},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("devices"), list}})
        .toJson(QJsonDocument::Indented);
}

// Quoted where CSV needs it, and never changed otherwise: the file is read
// back by an import, not a spreadsheet.
QString ExchangeField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The records of a CSV text: fields split at commas outside quotes, records
// at line ends outside quotes. Each record comes with its first line number.
struct CsvRecord {
    int line = 0;
    QStringList fields;
};

std::vector<CsvRecord> ReadCsv(const QString& text) {
    std::vector<CsvRecord> records;
    CsvRecord record{1, {}};
    QString field;
    bool quoted = false;
    bool any = false;
    int line = 1;
    const auto endRecord = [&] {
        record.fields << field;
        if (any || record.fields.size() > 1 || !field.isEmpty()) {
            records.push_back(record);
        }
        field.clear();
        record = {line, {}};
        any = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                line += c == u'\n' ? 1 : 0;
                field += c;
            }
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u',') {
            record.fields << field;
            field.clear();
        } else if (c == u'\n') {
            ++line;
            endRecord();
        } else if (c != u'\r') {
            field += c;
        }
    }
    endRecord();
    return records;
}

std::optional<bool> KnownOf(const QString& text, bool* ok) {
    const QString word = text.trimmed().toLower();
    *ok = true;
    if (word.isEmpty()) {
        return std::nullopt;
    }
    if (word == QLatin1String("yes") || word == QLatin1String("true") ||
        word == QLatin1String("1")) {
        return true;
    }
    if (word == QLatin1String("no") || word == QLatin1String("false") ||
        word == QLatin1String("0")) {
        return false;
    }
    *ok = false;
    return std::nullopt;
}

// The edit a record asks for, or why it cannot be used.
std::optional<ImportedDevice> ImportedOf(const QStringList& fields, QString* why) {
    if (fields.size() > kExchangeColumns) {
        *why = QStringLiteral("%1 fields, not at most %2").arg(fields.size()).arg(kExchangeColumns);
        return std::nullopt;
    }
    const auto field = [&](int i) { return i < fields.size() ? fields[i] : QString(); };
    ImportedDevice device;
    const QString mac = field(0).trimmed();
    const QString address = field(1).trimmed();
    if (!mac.isEmpty() && !history::HardwareKeyOf(mac)) {
        *why = QStringLiteral("\"%1\" is no device's hardware address").arg(mac);
        return std::nullopt;
    }
    if (!address.isEmpty() && !history::Ipv4Of(address)) {
        *why = QStringLiteral("\"%1\" is not an IPv4 address").arg(address);
        return std::nullopt;
    }
    if (mac.isEmpty() && address.isEmpty()) {
        *why = QStringLiteral("neither a hardware address nor an address");
        return std::nullopt;
    }
    bool ok = false;
    device.edit.known = KnownOf(field(4), &ok);
    if (!ok) {
        *why = QStringLiteral("known is \"%1\", not yes or no").arg(field(4));
        return std::nullopt;
    }
    device.target = mac.isEmpty() ? address : mac;
    if (!field(2).isEmpty()) {
        device.edit.label = field(2);
    }
    if (!field(3).isEmpty()) {
        device.edit.notes = field(3);
    }
    return device;
}

}  // namespace

std::vector<Device> SortedDevices(const history::DeviceIndex& devices) {
    std::vector<Device> sorted(devices.cbegin(), devices.cend());
    std::sort(sorted.begin(), sorted.end(), [](const Device& a, const Device& b) {
        return std::pair(a.address.value_or(0), a.key) < std::pair(b.address.value_or(0), b.key);
    });
    return sorted;
}

QByteArray DeviceListAs(OutputFormat format, const std::vector<Device>& devices,
                        const CellCleaner& clean) {
    switch (format) {
        case OutputFormat::Csv:
            return DeviceListCsv(devices, clean);
        case OutputFormat::Json:
            return DeviceListJson(devices, clean);
        case OutputFormat::Text:
        case OutputFormat::List:
        case OutputFormat::Prometheus:
            break;
    }
    return DeviceListText(devices, clean);
}

QByteArray DevicesAsExchangeCsv(const std::vector<Device>& devices) {
    QString text = QStringLiteral("mac,address,label,notes,known") + kLineEnd;
    for (const Device& device : devices) {
        const QStringList fields{device.hwAddress, AddressText(device), ExchangeField(device.label),
                                 ExchangeField(device.notes), YesNo(device.known)};
        text += fields.join(QLatin1Char(',')) + kLineEnd;
    }
    return text.toUtf8();
}

DeviceImport ReadDeviceImport(const QByteArray& bytes) {
    DeviceImport import;
    const std::vector<CsvRecord> records = ReadCsv(QString::fromUtf8(bytes));
    for (const CsvRecord& record : records) {
        if (record.line == 1 && record.fields.value(0).trimmed().compare(
                                    QLatin1String("mac"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        QString why;
        if (auto device = ImportedOf(record.fields, &why)) {
            import.rows.push_back(std::move(*device));
        } else {
            import.unusable << QStringLiteral("line %1: %2").arg(record.line).arg(why);
        }
    }
    return import;
}

}  // namespace vantor::cli
