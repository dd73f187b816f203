#include "platform/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vantor::platform {
namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

const QString kSharedFolderReason = QStringLiteral(
    "it belongs to another user in a folder everyone may write to (sticky, world-writable), "
    "so it is not written");

// The kernel's protected_symlinks and protected_regular rule: in a sticky,
// world-writable folder only the running user's own entries and the folder
// owner's are followed or written.
bool IsForeignEntryOfSharedFolder(const struct stat& folder, const struct stat& entry) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    const uid_t self = ::geteuid();
    return shared && entry.st_uid != self && entry.st_uid != folder.st_uid;
}

bool IsOwnPlainFile(const struct stat& entry) {
    return S_ISREG(entry.st_mode) && entry.st_uid == ::geteuid() && entry.st_nlink == 1;
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

OutputFile::~OutputFile() {
    Discard();
    CloseIfOpen(folder_);
}

void OutputFile::Discard() {
    CloseIfOpen(fd_);
    if (!temporaryName_.isEmpty()) {
        ::unlinkat(folder_, temporaryName_.constData(), 0);
        temporaryName_.clear();
    }
}

std::optional<QString> OutputFile::Open(const QString& path, WriteMode mode) {
    Discard();
    CloseIfOpen(folder_);
    const QFileInfo info(path);
    name_ = QFile::encodeName(info.fileName());
    if (name_.isEmpty() || name_ == "." || name_ == "..") {
        return SystemReason(EISDIR);
    }
    // Every later step names the entry relative to this folder, so a folder
    // swapped meanwhile cannot redirect them.
    folder_ = ::open(QFile::encodeName(info.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        return SystemReason(errno);
    }
    struct stat folder {};
    if (::fstat(folder_, &folder) != 0) {
        return SystemReason(errno);
    }
    struct stat entry {};
    const bool existed = ::fstatat(folder_, name_.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT) {
        return SystemReason(errno);
    }
    if (existed && IsForeignEntryOfSharedFolder(folder, entry)) {
        return kSharedFolderReason;
    }
    if (existed && S_ISDIR(entry.st_mode)) {
        return SystemReason(EISDIR);
    }
    const bool isLink = existed && S_ISLNK(entry.st_mode);
    if (mode == WriteMode::ReplaceIfOwnFile && (!existed || IsOwnPlainFile(entry))) {
        // A rename would also replace a file the user may not write.
        if (existed && ::faccessat(folder_, name_.constData(), W_OK, AT_EACCESS) != 0) {
            return SystemReason(errno);
        }
        return OpenReplacement(name_, existed, entry.st_mode & 07777);
    }
    return OpenInPlace(name_, existed, isLink, mode, entry.st_dev, entry.st_ino);
}

std::optional<QString> OutputFile::OpenInPlace(const QByteArray& name, bool existed, bool isLink,
                                               WriteMode mode, dev_t device, ino_t inode) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    if (mode == WriteMode::Append) {
        flags |= O_APPEND;
    }
    if (!existed) {
        // A name that appears meanwhile is not written through.
        flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    } else if (!isLink) {
        // A link put in its place meanwhile is refused.
        flags |= O_NOFOLLOW;
    } else {
        // An allowed link to a file not there yet makes it, as a shell's ">" does.
        flags |= O_CREAT;
    }
    fd_ = ::openat(folder_, name.constData(), flags, 0666);
    if (fd_ < 0) {
        return SystemReason(errno);
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) {
        const int error = errno;
        CloseIfOpen(fd_);
        return SystemReason(error);
    }
    if (existed && !isLink && (opened.st_dev != device || opened.st_ino != inode)) {
        // Another file took the name between the look and the open.
        CloseIfOpen(fd_);
        return SystemReason(EAGAIN);
    }
    // Emptied only now that it is known to be the file looked at.
    if (mode != WriteMode::Append && S_ISREG(opened.st_mode) && ::ftruncate(fd_, 0) != 0) {
        const int error = errno;
        CloseIfOpen(fd_);
        return SystemReason(error);
    }
    return std::nullopt;
}

std::optional<QString> OutputFile::OpenReplacement(const QByteArray& name, bool existed,
                                                   mode_t modeBits) {
    // Made in the same folder, so the rename stays on one file system; made
    // now, so an unwritable folder shows before any result is gathered.
    constexpr int kAttempts = 64;
    for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
        const QByteArray candidate =
            "." + name + "." + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd_ = ::openat(folder_, candidate.constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temporaryName_ = candidate;
        } else if (errno != EEXIST) {
            return SystemReason(errno);
        }
    }
    if (fd_ < 0) {
        return SystemReason(EEXIST);
    }
    if (existed && ::fchmod(fd_, modeBits) != 0) {
        const int error = errno;
        Discard();
        return SystemReason(error);
    }
    return std::nullopt;
}

std::optional<QString> OutputFile::Write(QByteArrayView bytes) {
    if (fd_ < 0) {
        return SystemReason(EBADF);
    }
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return SystemReason(errno);
        }
        data += written;
        left -= written;
    }
    return std::nullopt;
}

std::optional<QString> OutputFile::Finish() {
    if (fd_ < 0) {
        return SystemReason(EBADF);
    }
    if (temporaryName_.isEmpty()) {
        const int closed = ::close(fd_);
        fd_ = -1;
        return closed == 0 ? std::nullopt : std::optional<QString>(SystemReason(errno));
    }
    // On the disk before its name is: a crash leaves the old file or the new one.
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0 ||
        ::renameat(folder_, temporaryName_.constData(), folder_, name_.constData()) != 0) {
        const int error = errno;
        Discard();
        return SystemReason(error);
    }
    temporaryName_.clear();
    return std::nullopt;
}

}  // namespace vantor::platform
