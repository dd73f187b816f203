#pragma once

// The history file as a file, before SQLite opens it: its folder and mode,
// whether this user may write it, and whether it is an SQLite database at all.

#include <QString>
#include <optional>

#include "history/Fault.h"

namespace vantor::history {

// Makes the folder, readable by its user alone, unless it exists.
bool MakePrivateFolder(const QString& folder);

// Whether this user may write the file; a missing file counts as writable.
bool IsWritable(const QString& path);

// Creates the file 0600 unless it exists; why it could not be made otherwise.
std::optional<QString> MakePrivateFile(const QString& path);

// Whether the file is there and holds something other than an SQLite database.
bool IsForeignFile(const QString& path);

// The fault of a damaged file that could not be moved aside to make room.
Fault DamagedUnmovable();

}  // namespace vantor::history
