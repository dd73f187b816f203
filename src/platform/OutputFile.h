#pragma once

// The one way results reach a file, for the window's export and the command
// line alike. Results are often written by root (sudo) into folders other
// users can write, so the writer guards itself the way the kernel's
// protected_symlinks and protected_regular rules would, whatever those
// settings say: in a sticky folder that everyone may write, an entry that
// belongs to neither the running user nor the folder's owner is refused, a
// symbolic link included. Links are never resolved here; where one is
// allowed, the open follows it as any program's would.

#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace vantor::platform {

enum class WriteMode {
    // Written in place, emptied first.
    Replace,
    // Written in place after what the file holds.
    Append,
    // A new file, or the running user's own regular file (not a link, one
    // name only), is written beside it and takes its place in one step when
    // Finish succeeds, so a failure never leaves half a file. Anything else
    // (another user's file, a device, a pipe, an allowed link) is written in
    // place as by Replace, so its owner and mode stay.
    ReplaceIfOwnFile,
};

class OutputFile {
public:
    OutputFile() = default;
    // A replacement not finished is removed; the original stays.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Why path cannot be written, as the system words it where it can.
    std::optional<QString> Open(const QString& path, WriteMode mode);
    // Writes every byte; why not.
    std::optional<QString> Write(QByteArrayView bytes);
    // Closes the file, and a replacement takes the file's place; why not.
    std::optional<QString> Finish();

    // Whether Finish puts a new file in place (rather than closing one
    // written in place).
    bool Replaces() const { return !temporaryName_.isEmpty(); }

private:
    std::optional<QString> OpenInPlace(const QByteArray& name, bool existed, bool isLink,
                                       WriteMode mode, dev_t device, ino_t inode);
    std::optional<QString> OpenReplacement(const QByteArray& name, bool existed, mode_t modeBits);
    void Discard();

    int folder_ = -1;  // O_PATH descriptor of the folder the name lies in
    int fd_ = -1;
    QByteArray name_;
    QByteArray temporaryName_;  // set while a replacement is being written
};

}  // namespace vantor::platform
