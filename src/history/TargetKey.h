#pragma once

// Two scans have the same targets when they cover the same set of addresses,
// however the set was written (a range, a block, a list in any order). The
// key is a hash of that set.

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantor::history {

using AddressRange = std::pair<std::uint32_t, std::uint32_t>;  // both ends included

// The key of the addresses the sweep visits within these ranges (in any
// order, overlapping or not): addresses ending in .0 or .255, which the sweep
// passes over, do not count.
QString TargetKey(std::vector<AddressRange> ranges);

}  // namespace vantor::history
