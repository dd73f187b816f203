#include "app/ui/ApplicationIcon.h"

// Resources of a static library are registered by hand, from the global
// namespace.
static void RegisterIconResources() {
    Q_INIT_RESOURCE(icon);
}

namespace vantor::app {

QIcon ApplicationIcon() {
    RegisterIconResources();
    return QIcon::fromTheme(kApplicationId,
                            QIcon(QStringLiteral(":/vantor/%1.svg").arg(kApplicationId)));
}

}  // namespace vantor::app
