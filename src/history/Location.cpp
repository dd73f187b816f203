#include "history/Location.h"

#include <QStandardPaths>
#include <QSysInfo>

#include "history/Dialect.h"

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

QString DatabaseLocation(const QString& setting) {
    return setting.trimmed().isEmpty() ? DefaultDatabasePath() : setting.trimmed();
}

QString LocalCopyFor(const QString& location) {
    return IsServerLocation(location) ? DefaultDatabasePath() : QString();
}

}  // namespace vantor::history
