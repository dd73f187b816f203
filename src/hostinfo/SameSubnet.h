#pragma once

// Whether an address lies in the local computer's own subnet, judged by the
// subnet mask of the first network adapter.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantor::hostinfo {

// The subnet mask (network order) of the first adapter, or nothing when the
// adapter list cannot be read.
using MaskSource = std::function<std::optional<std::uint32_t>()>;

// The mask source of the running system.
MaskSource SystemMaskSource();

// True when address AND mask equals local AND mask. The mask is read anew on
// every call. When no mask can be read the address counts as outside the
// subnet, so that the host still gets a name by reverse lookup.
bool SameSubnet(const QString& local, const QString& address, const MaskSource& mask);

}  // namespace vantor::hostinfo
