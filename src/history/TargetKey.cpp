#include "history/TargetKey.h"

#include <QCryptographicHash>
#include <algorithm>

namespace vantor::history {
namespace {

std::vector<AddressRange> Merged(std::vector<AddressRange> ranges) {
    for (auto& range : ranges) {
        if (range.first > range.second) {
            std::swap(range.first, range.second);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<AddressRange> merged;
    for (const auto& range : ranges) {
        if (!merged.empty() &&
            std::uint64_t{range.first} <= std::uint64_t{merged.back().second} + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// Feeds the runs of visited addresses of one range. The sweep passes over
// .0 and .255, so a run never crosses a /24 and each /24 gives at most one
// (a /12 is 4,096 runs); merged ranges are not adjacent, so runs of two
// ranges never join.
void AddRuns(const AddressRange& range, QCryptographicHash& hash) {
    for (std::uint64_t block = range.first & ~0xFFu; block <= range.second; block += 256) {
        const std::uint64_t first = std::max<std::uint64_t>(range.first, block + 1);
        const std::uint64_t last = std::min<std::uint64_t>(range.second, block + 254);
        if (first <= last) {
            const std::uint32_t ends[2] = {static_cast<std::uint32_t>(first),
                                           static_cast<std::uint32_t>(last)};
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(ends), sizeof ends));
        }
    }
}

}  // namespace

QString TargetKey(std::vector<AddressRange> ranges) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& range : Merged(std::move(ranges))) {
        AddRuns(range, hash);
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace vantor::history
