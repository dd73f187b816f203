#include "AppPaths.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace vantor::platform {
namespace {

bool IsSystemInstallDir(const QString& canonicalDir) {
    static const QStringList kSystemTrees = {
        QStringLiteral("/usr"), QStringLiteral("/bin"),   QStringLiteral("/sbin"),
        QStringLiteral("/lib"), QStringLiteral("/lib64"), QStringLiteral("/snap"),
        QStringLiteral("/nix"), QStringLiteral("/etc"),
    };
    for (const QString& tree : kSystemTrees) {
        if (canonicalDir == tree || canonicalDir.startsWith(tree + u'/')) {
            return true;
        }
    }
    return false;
}

bool IsPortableDir(const QString& dir) {
    if (dir.isEmpty()) {
        return false;
    }
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return !canonical.isEmpty() && QFileInfo(canonical).isDir() && !IsSystemInstallDir(canonical) &&
           access(QFile::encodeName(canonical).constData(), W_OK) == 0;
}

}  // namespace

QString SettingsFileLocation(const SettingsLocationInputs& inputs) {
    if (IsPortableDir(inputs.executableDir)) {
        return QDir(inputs.executableDir).filePath(QString::fromLatin1(kSettingsFileName));
    }
    // Relative values of XDG_CONFIG_HOME are invalid and ignored.
    const QString configHome = QDir::isAbsolutePath(inputs.xdgConfigHome)
                                   ? inputs.xdgConfigHome
                                   : QDir(inputs.home).filePath(QStringLiteral(".config"));
    const QString folder = QDir(configHome).filePath(QString::fromLatin1(kConfigFolderName));
    // A failure shows later, as a read with defaults and a refused write.
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(kSettingsFileName));
}

QString SettingsFileLocationForThisProcess() {
    return SettingsFileLocation({QCoreApplication::applicationDirPath(),
                                 qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath()});
}

}  // namespace vantor::platform
