#pragma once

// The small picture beside a device's kind: the desktop icon theme's own,
// where it has one. Only QIcon: the models that use it stay widget-free.

#include <QIcon>
#include <QString>

#include "hostinfo/KindRules.h"

namespace vantor::app {

// The freedesktop icon name for the kind ("printer", "video-display", ...);
// empty for an unknown kind.
[[nodiscard]] QString KindIconName(hostinfo::DeviceKind kind);
// The theme's icon of that name; a null icon where the theme has none.
[[nodiscard]] QIcon KindIcon(hostinfo::DeviceKind kind);

}  // namespace vantor::app
