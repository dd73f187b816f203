// libFuzzer target: a device description as an HTTP body. The reader must
// end on anything, within the sanitizers' bounds, and give only bounded
// texts without control characters. (That a document type is refused is a
// unit test's job: text after the root device is never read, so a fuzzed
// "<!DOCTYPE" there is no fault.)

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "BoundedText.h"
#include "hostinfo/UpnpDescription.h"

namespace {

bool Clean(const QString& text) {
    return IsBoundedCleanText(text, vantor::hostinfo::kMaxUpnpTextLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto upnp = vantor::hostinfo::ParseUpnpDescription(xml);
    if (upnp && (!Clean(upnp->friendlyName) || !Clean(upnp->manufacturer) ||
                 !Clean(upnp->modelName) || !Clean(upnp->deviceType))) {
        std::abort();
    }
    return 0;
}
