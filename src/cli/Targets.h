#pragma once

// What to scan: ranges, blocks, single addresses and host names, merged into
// one set of addresses without duplicates.

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/IpAddress.h"

namespace vantor::cli {

// The most addresses one run scans: 2^20, a /12. Every address may become a
// row when dead hosts are listed, and a mistyped /8 would otherwise fill
// memory for hours.
inline constexpr std::uint64_t kMaxTargetAddresses = engine::kMaxScanAddresses;

// The most bytes a targets file may hold (a device such as /dev/zero reports
// no size, so the bytes actually read count).
inline constexpr qint64 kMaxTargetsFileBytes = 16 * 1024 * 1024;

// Both ends included, lower first.
using AddressInterval = std::pair<std::uint32_t, std::uint32_t>;

// One target as written: an interval of addresses, or a host name still to
// be resolved.
struct ParsedTarget {
    std::optional<AddressInterval> interval;
    QString hostName;
};

// Reads one target in one of these forms (blanks around the parts allowed):
//   192.168.1.1-192.168.1.254   192.168.1.1 - 192.168.1.254
//   192.168.1.1-254             (the end's last octet)
//   192.168.1.7                 (one address)
//   192.168.1.0/24              (the hosts of the block: network and broadcast
//                                addresses are left out below /31, as fping -g does)
//   server.lan                  (a host name: its first IPv4 address)
// Octets are decimal numbers 0 to 255. Returns nothing and sets *error when
// the text is none of these or holds more than kMaxTargetAddresses addresses.
std::optional<ParsedTarget> ParseTarget(const QString& text, QString* error);

// The words of a command line as targets: "a - b" written as three words is one range.
QStringList JoinSpacedRanges(const QStringList& words);

// The target lines of a targets file: blank lines and "#" comments skipped,
// blanks around a line trimmed. Nothing, with *error set, when the device
// holds more than kMaxTargetsFileBytes.
std::optional<QStringList> ReadTargetLines(QIODevice& device, QString* error);

// The merged addresses of a run, in ascending order.
class TargetSet {
public:
    // Adds one target; a host name is resolved here. False with *error set
    // when the text is no target or the name does not resolve.
    bool Add(const QString& text, QString* error);
    // Merges what was added. False with *error set when it holds more than
    // kMaxTargetAddresses addresses or none at all.
    bool Finish(QString* error);

    [[nodiscard]] std::uint64_t Size() const { return size_; }
    [[nodiscard]] bool IsEmpty() const { return intervals_.empty(); }
    // After Finish: disjoint, ascending, not adjacent.
    [[nodiscard]] const std::vector<AddressInterval>& Intervals() const { return intervals_; }
    [[nodiscard]] std::uint32_t First() const { return intervals_.front().first; }
    [[nodiscard]] std::uint32_t Last() const { return intervals_.back().second; }

private:
    std::vector<AddressInterval> intervals_;
    std::uint64_t size_ = 0;
};

}  // namespace vantor::cli
