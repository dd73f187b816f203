#include "hostinfo/VendorRegistry.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <array>

namespace vantor::hostinfo {
namespace {

// A registry field longer than this is no organisation name; it is cut.
constexpr qsizetype kMaxFieldLength = 512;
constexpr int kFieldsKept = 3;  // registry, assignment, organisation
// Every record of the registry has four fields (the address last); one with
// fewer was cut short.
constexpr int kFieldsPerRecord = 4;

const std::array<const char*, 4> kRegistryFiles = {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"};

// The fields of one CSV record (RFC 4180: quoted fields may hold commas,
// doubled quotes and line breaks).
class CsvReader {
public:
    explicit CsvReader(const QByteArray& text) : text_(text) {}

    // False at the end of the text. *complete: the record has all its fields
    // and does not end inside a quoted field.
    bool Next(std::array<QByteArray, kFieldsKept>& fields, bool* complete) {
        if (position_ >= text_.size()) {
            return false;
        }
        for (QByteArray& field : fields) {
            field.clear();
        }
        int field = 0;
        bool quoted = false;
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (quoted) {
                if (c != '"') {
                    Append(fields, field, c);
                } else if (position_ < text_.size() && text_[position_] == '"') {
                    Append(fields, field, '"');
                    ++position_;
                } else {
                    quoted = false;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                ++field;
            } else if (c == '\n') {
                break;
            } else if (c != '\r') {
                Append(fields, field, c);
            }
        }
        *complete = !quoted && field + 1 >= kFieldsPerRecord;
        return true;
    }

private:
    static void Append(std::array<QByteArray, kFieldsKept>& fields, int field, char c) {
        if (field < kFieldsKept &&
            fields[static_cast<std::size_t>(field)].size() < kMaxFieldLength) {
            fields[static_cast<std::size_t>(field)].append(c);
        }
    }

    const QByteArray& text_;
    qsizetype position_ = 0;
};

std::optional<std::uint64_t> HexNumber(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 12) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::uint64_t AsNumber(const net::HardwareAddress& address) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : address) {
        value = (value << 8) | byte;
    }
    return value;
}

}  // namespace

VendorRegistry::VendorRegistry(QString folder) : folder_(std::move(folder)) {}

void VendorRegistry::Load() const {
    std::call_once(loaded_, [this] {
        for (const char* name : kRegistryFiles) {
            LoadFile(QDir(folder_).filePath(QString::fromLatin1(name)));
        }
    });
}

void VendorRegistry::LoadFile(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRegistryFileSize) {
        return;
    }
    const QByteArray text = file.read(kMaxRegistryFileSize);
    CsvReader reader(text);
    std::array<QByteArray, kFieldsKept> fields;
    bool complete = false;
    while (reader.Next(fields, &complete)) {
        const QByteArray assignment = fields[1].trimmed();
        const std::optional<std::uint64_t> prefix = HexNumber(assignment);
        const QString organisation = QString::fromUtf8(fields[2]).trimmed();
        if (!complete || !prefix || organisation.isEmpty()) {
            continue;
        }
        switch (assignment.size()) {
            case 6:
                blocks24_.try_emplace(*prefix, organisation);
                break;
            case 7:
                blocks28_.try_emplace(*prefix, organisation);
                break;
            case 9:
                blocks36_.try_emplace(*prefix, organisation);
                break;
            default:
                break;
        }
    }
}

QString VendorRegistry::Vendor(const net::HardwareAddress& address) const {
    if ((address[0] & 0x02) != 0) {
        return kLocallyAdministeredText;
    }
    Load();
    const std::uint64_t value = AsNumber(address);
    const struct {
        const std::unordered_map<std::uint64_t, QString>& blocks;
        int bits;
    } lengths[] = {{blocks36_, 36}, {blocks28_, 28}, {blocks24_, 24}};
    for (const auto& length : lengths) {
        const auto found = length.blocks.find(value >> (48 - length.bits));
        if (found != length.blocks.end()) {
            return found->second;
        }
    }
    return {};
}

QString VendorRegistry::VendorOfText(const QString& hardwareText) const {
    const std::optional<net::HardwareAddress> address = net::ParseHardwareAddress(hardwareText);
    return address ? Vendor(*address) : QString();
}

std::size_t VendorRegistry::BlockCount() const {
    Load();
    return blocks24_.size() + blocks28_.size() + blocks36_.size();
}

const VendorRegistry& SystemVendorRegistry() {
    static const VendorRegistry registry;
    return registry;
}

}  // namespace vantor::hostinfo
