// libFuzzer target: one received datagram, read as the answer to the DNS-SD
// query. Any read beyond the datagram is caught by the address sanitizer;
// the checks below catch texts no valid answer can give.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "BoundedText.h"
#include "hostinfo/DnsSd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantor::hostinfo;
    const auto answer = ParseDnsSdAnswer(std::span<const std::uint8_t>(data, size), 7);
    if (!answer) {
        return 0;
    }
    if (size < 12 || answer->services.size() > kMaxServices ||
        !IsBoundedCleanText(answer->txtModel, kMaxModelTextLength) ||
        answer->txtModel.isEmpty() != answer->txtModelService.isEmpty()) {
        std::abort();
    }
    for (const QString& service : answer->services) {
        if (!service.startsWith(QLatin1Char('_')) ||
            !IsBoundedCleanText(service, kMaxServiceTextLength)) {
            std::abort();
        }
    }
    return 0;
}
