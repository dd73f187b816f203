#pragma once

// UPnP discovery of one host: an SSDP M-SEARCH sent to the host itself
// (unicast to its port 1900) for its root device, and the reading of its
// answer. Only the answer's LOCATION is taken, and only when it is a plain
// http:// address on that same host (any port): a device is never allowed
// to send the scanner to another machine.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <span>

namespace vantor::hostinfo {

inline constexpr std::uint16_t kSsdpPort = 1900;
// Larger answers are not read.
inline constexpr std::size_t kSsdpAnswerBufferSize = 1500;
inline constexpr qsizetype kMaxLocationLength = 512;

QByteArray SsdpSearch(const QString& host);

// Where the answer from `host` (dotted) says its description is; nothing
// when the datagram is no answer to the search or names another place.
std::optional<QUrl> SsdpDescriptionUrl(std::span<const std::uint8_t> datagram, const QString& host);

}  // namespace vantor::hostinfo
