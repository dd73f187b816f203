// libFuzzer target: one received datagram, read as the answer to a unicast
// SSDP search sent to 10.200.0.10. Whatever it says, a location it yields is
// plain http on that same host.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hostinfo/Ssdp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString host = QStringLiteral("10.200.0.10");
    const auto url =
        vantor::hostinfo::SsdpDescriptionUrl(std::span<const std::uint8_t>(data, size), host);
    if (url && (url->scheme() != QLatin1String("http") || url->host() != host ||
                !url->userInfo().isEmpty() ||
                url->toString().size() > vantor::hostinfo::kMaxLocationLength)) {
        std::abort();
    }
    return 0;
}
