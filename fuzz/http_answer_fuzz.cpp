// libFuzzer target: the bytes an open port sends, read as the answer to
// "GET /" (fed in pieces whose size the first byte picks, as a network
// would cut them) and as an SSH version line. Any read beyond the input is
// caught by the address sanitizer; the checks below catch what no reading
// may give: more kept than the limits, or texts too long or with controls.

#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hostinfo/BannerText.h"
#include "hostinfo/HttpAnswer.h"

namespace {

void CheckText(const QString& text, qsizetype limit) {
    const auto characters = text.toUcs4();
    if (characters.size() > limit || text != text.trimmed() ||
        text.contains(QStringLiteral("  "))) {
        std::abort();
    }
    for (const char32_t c : characters) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantor::hostinfo;
    if (size == 0) {
        return 0;
    }
    const qsizetype piece = data[0] + 1;
    const QByteArrayView answer(reinterpret_cast<const char*>(data) + 1,
                                static_cast<qsizetype>(size - 1));
    HttpAnswerReader reader;
    for (qsizetype at = 0; at < answer.size() && reader.WantsMore(); at += piece) {
        reader.Feed(answer.sliced(at, std::min(piece, answer.size() - at)));
        if (reader.Kept() > kHttpHeadLimit + kHttpBodyLimit) {
            std::abort();
        }
    }
    const HttpAnswer read = reader.Answer();
    if (read.status != 0 && (read.status < 100 || read.status > 599)) {
        std::abort();
    }
    CheckText(read.server, kBannerTextLimit);
    CheckText(read.title, kBannerTextLimit);
    const QString banner = ParseSshBanner(answer);
    CheckText(banner, kSshBannerLimit);
    if (!banner.isEmpty() && !banner.startsWith(QLatin1String("SSH-"))) {
        std::abort();
    }
    return 0;
}
