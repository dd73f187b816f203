#pragma once

// A UPnP device description (the XML at a LOCATION), read for its root
// device's friendlyName, manufacturer, modelName and deviceType. The text is
// hostile: it is read only up to a bound, and a document with a document
// type declaration or an entity reference is refused whole, so that no
// entity is ever expanded (the "billion laughs" document costs nothing).

#include <QByteArray>
#include <optional>

#include "engine/DeviceEvidence.h"

namespace vantor::hostinfo {

inline constexpr qsizetype kMaxDescriptionSize = 64 * 1024;
inline constexpr int kMaxUpnpTextLength = 128;

std::optional<engine::UpnpEvidence> ParseUpnpDescription(const QByteArray& xml);

}  // namespace vantor::hostinfo
