#include "history/DatabaseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace vantor::history {

// The folder is made readable by its user alone: the history names every
// host of the user's networks.
bool MakePrivateFolder(const QString& folder) {
    if (QFileInfo::exists(folder)) {
        return true;
    }
    return QDir().mkpath(folder) &&
           QFile::setPermissions(
               folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A missing file counts as writable: it is made.
bool IsWritable(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return ::access(name.constData(), F_OK) != 0 || ::access(name.constData(), W_OK) == 0;
}

// The history names every host of the user's networks: a new file is made
// readable by its user alone, wherever it is, and SQLite gives its -wal and
// -shm files the same mode. Empty, it is a new database to SQLite.
std::optional<QString> MakePrivateFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST
                   ? std::nullopt
                   : std::optional<QString>(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return std::nullopt;
}

// Whether the file is not an SQLite database at all, told from its header
// before SQLite opens it: SQLite would take a -wal file beside such a file as
// its own and delete it on closing, and it belongs with the file moved aside.
bool IsForeignFile(const QString& path) {
    static const QByteArray kHeader("SQLite format 3\0", 16);
    QFile file(path);
    if (!file.exists() || file.size() == 0 || !file.open(QIODevice::ReadOnly)) {
        return false;  // missing, empty (a new database) or unreadable: SQLite tells
    }
    return file.read(kHeader.size()) != kHeader;
}

}  // namespace vantor::history
