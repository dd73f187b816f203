#include "AppPaths.h"

#include <sys/stat.h>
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

std::optional<struct stat> StatOf(const QString& path, bool followLink) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    const int result =
        followLink ? stat(native.constData(), &info) : lstat(native.constData(), &info);
    if (result != 0) {
        return std::nullopt;
    }
    return info;
}

bool IsOwnRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

bool IsPortableDir(const QString& dir) {
    if (dir.isEmpty()) {
        return false;
    }
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty() || IsSystemInstallDir(canonical)) {
        return false;
    }
    const auto info = StatOf(canonical, true);
    return info && S_ISDIR(info->st_mode) && info->st_uid == geteuid() &&
           access(QFile::encodeName(canonical).constData(), W_OK) == 0;
}

// Why the settings file beside the program may not be written, or nothing.
QString UnsafeFileReason(const QString& path) {
    const auto info = StatOf(path, false);
    if (!info) {
        return {};
    }
    if (S_ISLNK(info->st_mode)) {
        return QStringLiteral("is a symbolic link");
    }
    if (!S_ISREG(info->st_mode)) {
        return QStringLiteral("is not a regular file");
    }
    if (info->st_uid != geteuid()) {
        return QStringLiteral("belongs to another user");
    }
    return {};
}

}  // namespace

QString ConfigFolder(const SettingsLocationInputs& inputs) {
    // Relative values of XDG_CONFIG_HOME are invalid and ignored.
    const QString configHome = QDir::isAbsolutePath(inputs.xdgConfigHome)
                                   ? inputs.xdgConfigHome
                                   : QDir(inputs.home).filePath(QStringLiteral(".config"));
    return QDir(configHome).filePath(QString::fromLatin1(kConfigFolderName));
}

SettingsLocation ChooseSettingsLocation(const SettingsLocationInputs& inputs) {
    QString beside;
    QString reason;
    if (IsPortableDir(inputs.executableDir)) {
        beside = QDir(inputs.executableDir).filePath(QString::fromLatin1(kSettingsFileName));
        reason = UnsafeFileReason(beside);
        if (reason.isEmpty()) {
            return {beside, {}};
        }
    }
    const QString folder = ConfigFolder(inputs);
    // A failure shows later, as a read with defaults and a refused write.
    QDir().mkpath(folder);
    SettingsLocation location{QDir(folder).filePath(QString::fromLatin1(kSettingsFileName)), {}};
    if (!reason.isEmpty()) {
        location.note = QStringLiteral(
                            "The settings file \"%1\" %2, so it is neither read nor "
                            "written; the settings are kept in \"%3\" instead.")
                            .arg(beside, reason, location.path);
    }
    return location;
}

QString SettingsFileLocation(const SettingsLocationInputs& inputs) {
    return ChooseSettingsLocation(inputs).path;
}

SettingsLocationInputs InputsForThisProcess() {
    return {QCoreApplication::applicationDirPath(), qEnvironmentVariable("XDG_CONFIG_HOME"),
            QDir::homePath()};
}

QString SettingsFileLocationForThisProcess() {
    return SettingsFileLocation(InputsForThisProcess());
}

std::optional<QString> SettingsWriteTarget(const QString& path, const QString& configFolder) {
    const auto info = StatOf(path, false);
    if (!info) {
        return path;  // a new file; the directory decides
    }
    if (IsOwnRegularFile(*info)) {
        return path;
    }
    if (!S_ISLNK(info->st_mode) || info->st_uid != geteuid()) {
        return std::nullopt;
    }
    const QString linkFolder = QFileInfo(path).dir().canonicalPath();
    const QString ownFolder = QFileInfo(configFolder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    const auto targetInfo = StatOf(target, false);
    if (linkFolder.isEmpty() || linkFolder != ownFolder || target.isEmpty() || !targetInfo ||
        !IsOwnRegularFile(*targetInfo)) {
        return std::nullopt;
    }
    return target;
}

}  // namespace vantor::platform
