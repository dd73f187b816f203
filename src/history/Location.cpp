#include "history/Location.h"

#include <QStandardPaths>

namespace vantor::history {

// Named here rather than by the application's name, which differs between the
// window, the command line and test programs.
QString DefaultDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vantor-ipscan/history.db");
}

}  // namespace vantor::history
