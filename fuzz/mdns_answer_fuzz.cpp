// libFuzzer target: one received datagram, read as the answer to a unicast
// mDNS reverse question. Any read beyond the datagram is caught by the
// address sanitizer; the checks below catch names no valid answer can give.

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hostinfo/Mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    const auto name = vantor::hostinfo::ParseMdnsReverseAnswer(datagram, inet_addr("10.77.0.2"), 7);
    if (!name) {
        return 0;
    }
    // A DNS name is at most 255 bytes on the wire, so never longer as text.
    if (name->isEmpty() || name->size() > 255 || size < 12) {
        std::abort();
    }
    for (const QChar c : *name) {
        if (c.unicode() < 0x21 || c.unicode() == 0x7F) {
            std::abort();
        }
    }
    return 0;
}
