#include "cli/OutputSink.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace vantor::cli {

std::optional<QString> OutputSink::Open(const QString& path, bool streaming) {
    path_ = path;
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo target(path);
    if (target.isDir()) {
        return Failure(QString::fromLocal8Bit(std::strerror(EISDIR)));
    }
    if (!target.exists() && !QFileInfo(target.absolutePath()).isDir()) {
        return Failure(QStringLiteral("the folder \"%1\" does not exist")
                           .arg(QDir::toNativeSeparators(target.absolutePath())));
    }
    if (streaming || (target.exists() && !target.isFile())) {
        // A device or a pipe cannot be replaced by a rename, and must not be.
        file_ = std::make_unique<QFile>(path);
        if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            return Failure(file_->errorString());
        }
        device_ = file_.get();
        return std::nullopt;
    }
    // A rename would also replace a file the user may not write.
    if (target.exists() && !target.isWritable()) {
        return Failure(QString::fromLocal8Bit(std::strerror(EACCES)));
    }
    // Makes the temporary file in the folder now: an unwritable folder shows here.
    saveFile_ = std::make_unique<QSaveFile>(path);
    if (!saveFile_->open(QIODevice::WriteOnly)) {
        return Failure(saveFile_->errorString());
    }
    device_ = saveFile_.get();
    return std::nullopt;
}

std::optional<QString> OutputSink::Write(const QByteArray& bytes) {
    if (failed_) {
        return Failure(device_->errorString());
    }
    if (device_->write(bytes) != bytes.size()) {
        failed_ = true;
        return Failure(device_->errorString());
    }
    if (file_) {
        file_->flush();
    }
    return std::nullopt;
}

std::optional<QString> OutputSink::Finish() {
    if (failed_) {
        if (saveFile_) {
            saveFile_->cancelWriting();
            saveFile_->commit();
        }
        return Failure(device_->errorString());
    }
    if (saveFile_ && !saveFile_->commit()) {
        return Failure(saveFile_->errorString());
    }
    return std::nullopt;
}

QString OutputSink::Failure(const QString& reason) const {
    if (path_.isEmpty()) {
        return QStringLiteral("cannot write the results to standard output: %1").arg(reason);
    }
    return QStringLiteral("cannot write the results to \"%1\": %2").arg(path_, reason);
}

}  // namespace vantor::cli
