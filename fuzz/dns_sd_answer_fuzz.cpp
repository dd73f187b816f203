// libFuzzer target: one received datagram, read as the answer to the DNS-SD
// query. Any read beyond the datagram is caught by the address sanitizer;
// the checks below catch texts no valid answer can give.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hostinfo/DnsSd.h"

namespace {

bool Printable(const QString& text, int bound) {
    if (text.size() > 2 * bound) {
        return false;
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F ||
            (c.unicode() >= 0x80 && c.unicode() < 0xA0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantor::hostinfo;
    const auto answer = ParseDnsSdAnswer(std::span<const std::uint8_t>(data, size), 7);
    if (!answer) {
        return 0;
    }
    if (size < 12 || answer->services.size() > kMaxServices ||
        !Printable(answer->txtModel, kMaxModelTextLength) ||
        answer->txtModel.isEmpty() != answer->txtModelService.isEmpty()) {
        std::abort();
    }
    for (const QString& service : answer->services) {
        if (!service.startsWith(QLatin1Char('_')) || !Printable(service, kMaxServiceTextLength)) {
            std::abort();
        }
    }
    return 0;
}
