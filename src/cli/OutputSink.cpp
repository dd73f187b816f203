#include "cli/OutputSink.h"

#include <QDir>
#include <QFileInfo>

namespace vantor::cli {

std::optional<QString> OutputSink::Open(const QString& path, bool streaming) {
    return OpenAs(path,
                  streaming ? platform::WriteMode::Replace : platform::WriteMode::ReplaceIfOwnFile);
}

std::optional<QString> OutputSink::OpenToAppend(const QString& path) {
    return OpenAs(path, platform::WriteMode::Append);
}

std::optional<QString> OutputSink::OpenAs(const QString& path, platform::WriteMode mode) {
    path_ = path;
    if (path.isEmpty()) {
        return std::nullopt;
    }
    const QFileInfo target(path);
    if (!target.exists() && !QFileInfo(target.absolutePath()).isDir()) {
        return Failure(QStringLiteral("the folder \"%1\" does not exist")
                           .arg(QDir::toNativeSeparators(target.absolutePath())));
    }
    file_ = std::make_unique<platform::OutputFile>();
    if (auto reason = file_->Open(path, mode)) {
        file_.reset();
        return Failure(*reason);
    }
    return std::nullopt;
}

std::optional<QString> OutputSink::Write(const QByteArray& bytes) {
    if (failure_) {
        return Failure(*failure_);
    }
    if (file_) {
        failure_ = file_->Write(bytes);
    } else if (device_->write(bytes) != bytes.size()) {
        failure_ = device_->errorString();
    }
    return failure_ ? std::optional<QString>(Failure(*failure_)) : std::nullopt;
}

std::optional<QString> OutputSink::Finish() {
    if (!failure_ && file_) {
        failure_ = file_->Finish();
    }
    // A replacement not finished is dropped with the file, the old file kept.
    file_.reset();
    return failure_ ? std::optional<QString>(Failure(*failure_)) : std::nullopt;
}

QString OutputSink::Failure(const QString& reason) const {
    if (path_.isEmpty()) {
        return QStringLiteral("cannot write the results to standard output: %1").arg(reason);
    }
    return QStringLiteral("cannot write the results to \"%1\": %2").arg(path_, reason);
}

}  // namespace vantor::cli
