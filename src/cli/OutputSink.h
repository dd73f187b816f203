#pragma once

// Where the results go, opened before the scan starts so that an unwritable
// path fails at once instead of after the scan.

#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

#include "platform/OutputFile.h"

namespace vantor::cli {

class OutputSink {
public:
    // Standard output (or any open device); not owned.
    explicit OutputSink(QIODevice* standardOutput) : device_(standardOutput) {}

    // Opens path for the results. A new file, or the user's own, is replaced
    // in one step when Finish commits, so a failure never leaves half a
    // result; with streaming, or for a device or pipe (/dev/stdout, a named
    // pipe) or another user's file (whose owner and mode stay), it is written
    // in place as the lines come. Returns why it cannot be written.
    std::optional<QString> Open(const QString& path, bool streaming);
    // Opens path to add to what it holds (made when missing), as a watch
    // adds a line each round.
    std::optional<QString> OpenToAppend(const QString& path);

    // Writes and flushes bytes; the message of a failure.
    std::optional<QString> Write(const QByteArray& bytes);
    // Ends the output: a replaced file takes its place now.
    std::optional<QString> Finish();

private:
    std::optional<QString> OpenAs(const QString& path, platform::WriteMode mode);
    QString Failure(const QString& reason) const;

    QIODevice* device_;
    QString path_;  // empty: standard output
    std::unique_ptr<platform::OutputFile> file_;
    std::optional<QString> failure_;  // the reason of the first failed write
};

}  // namespace vantor::cli
