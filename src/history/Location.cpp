#include "history/Location.h"

#include <QStandardPaths>

namespace vantor::history {

// Named here rather than by the application's name, which differs between the
// window, the command line and test programs.
QString DefaultDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vantor-ipscan/history.db");
}

QString DatabaseLocation(const QString& setting) {
    return setting.trimmed().isEmpty() ? DefaultDatabasePath() : setting.trimmed();
}

}  // namespace vantor::history
