#include "app/KindIcons.h"

namespace vantor::app {

QString KindIconName(hostinfo::DeviceKind kind) {
    using enum hostinfo::DeviceKind;
    switch (kind) {
        case Computer:
            return QStringLiteral("computer");
        case Printer:
            return QStringLiteral("printer");
        case PhoneOrTablet:
            return QStringLiteral("phone");
        case TvOrMedia:
            return QStringLiteral("video-display");
        case Nas:
            return QStringLiteral("drive-harddisk");
        case Router:
            return QStringLiteral("network-wired");
        case Camera:
            return QStringLiteral("camera-web");
        case SmartHome:
            // The naming standard has no device of this kind; its house fits.
            return QStringLiteral("user-home");
        case Unknown:
            break;
    }
    return {};
}

QIcon KindIcon(hostinfo::DeviceKind kind) {
    const QString name = KindIconName(kind);
    // No fallback: a kind without a theme icon shows its text alone.
    return name.isEmpty() ? QIcon() : QIcon::fromTheme(name);
}

}  // namespace vantor::app
