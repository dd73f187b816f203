#pragma once

// The organisations of the IEEE registry of hardware-address blocks, as
// Debian's ieee-data ships them (oui.csv for MA-L, mam.csv for MA-M,
// oui36.csv and iab.csv for MA-S). A hardware address takes the organisation
// of the longest block that holds it.
//
// The registry is read on first use only. A missing, truncated or malformed
// file gives fewer or no organisations, never an error; every file is read
// with bounds on its size and on each record.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "net/NeighbourTable.h"

namespace vantor::hostinfo {

inline const QString kIeeeDataFolder = QStringLiteral("/usr/share/ieee-data");
inline const QString kLocallyAdministeredText = QStringLiteral("Locally administered");
// Larger files are not read at all.
inline constexpr qint64 kMaxRegistryFileSize = 64LL * 1024 * 1024;

class VendorRegistry {
public:
    explicit VendorRegistry(QString folder = kIeeeDataFolder);

    // Any thread. The organisation of the address's block; "Locally
    // administered" for such an address; empty when the registry has none.
    [[nodiscard]] QString Vendor(const net::HardwareAddress& address) const;
    // The same for a dotted-dash text such as 00-0C-29-3A-5B-7C; empty for
    // anything that is not one.
    [[nodiscard]] QString VendorOfText(const QString& hardwareText) const;

    // Blocks read so far (reads the registry if it was not read yet).
    [[nodiscard]] std::size_t BlockCount() const;

private:
    void Load() const;
    void LoadFile(const QString& path) const;

    QString folder_;
    mutable std::once_flag loaded_;
    // Keyed by the block's prefix, one table per prefix length in hex digits.
    mutable std::unordered_map<std::uint64_t, QString> blocks24_;
    mutable std::unordered_map<std::uint64_t, QString> blocks28_;
    mutable std::unordered_map<std::uint64_t, QString> blocks36_;
};

// The registry of the system's ieee-data folder, read on first use.
const VendorRegistry& SystemVendorRegistry();

}  // namespace vantor::hostinfo
