#include "hostinfo/Ssdp.h"

#include <QList>
#include <algorithm>

namespace vantor::hostinfo {
namespace {

bool IsPlainAscii(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

std::optional<QByteArray> HeaderValue(const QList<QByteArray>& lines, const QByteArray& name) {
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return std::nullopt;
}

}  // namespace

QByteArray SsdpSearch(const QString& host) {
    return "M-SEARCH * HTTP/1.1\r\nHOST: " + host.toLatin1() + ":" + QByteArray::number(kSsdpPort) +
           "\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: upnp:rootdevice\r\n\r\n";
}

std::optional<QUrl> SsdpDescriptionUrl(std::span<const std::uint8_t> datagram,
                                       const QString& host) {
    const QByteArray text(reinterpret_cast<const char*>(datagram.data()),
                          static_cast<qsizetype>(datagram.size()));
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines) {
        line = line.trimmed();
    }
    const QList<QByteArray> status = lines.value(0).split(' ');
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.") || status[1] != "200") {
        return std::nullopt;
    }
    const auto location = HeaderValue(lines.mid(1), "location");
    if (!location || location->size() > kMaxLocationLength || !IsPlainAscii(*location)) {
        return std::nullopt;
    }
    const QUrl url(QString::fromLatin1(*location), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host() != host ||
        !url.userInfo().isEmpty() || url.port(80) < 1) {
        return std::nullopt;
    }
    return url.adjusted(QUrl::RemoveFragment);
}

}  // namespace vantor::hostinfo
