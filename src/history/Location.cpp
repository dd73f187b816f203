#include "history/Location.h"

#include <QStandardPaths>
#include <QSysInfo>

namespace vantor::history {

// Named here rather than by the application's name, which differs between the
// window, the command line and test programs.
QString DefaultDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vantor-ipscan/history.db");
}

QString SiteOf(const QString& configured) {
    const QString site = configured.trimmed();
    return site.isEmpty() ? QSysInfo::machineHostName() : site;
}

}  // namespace vantor::history
