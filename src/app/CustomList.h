#pragma once

// Custom address lists in ".lst" files: INI text with one section "IP List",
// a "Count" key and the entries "1" to Count in list order, e.g.
//
//     [IP List]
//     Count=2
//     1=192.168.0.1
//     2=192.168.0.7
//
// Widget-free; the dialogs and questions around it live in
// app/ui/CustomListCommands.

#include <QString>
#include <QStringList>

#include "engine/ResultRows.h"

namespace vantor::app {

inline const QString kListSection = QStringLiteral("IP List");
inline const QString kListCountKey = QStringLiteral("Count");
inline const QString kListExtension = QStringLiteral(".lst");
// The address of an entry that the count promises but the file lacks.
inline const QString kMissingListEntry = QStringLiteral("0.0.0.0");

// The most entries one load brings in. A "Count" above it cannot come from a
// list the program wrote for any sensible use (it is more than a whole /16),
// so it is not believed: only the entries the file really holds are loaded,
// up to this bound, instead of millions of "0.0.0.0" rows that would freeze
// the window and exhaust memory.
inline constexpr int kMaxListEntries = 65536;

// The most bytes a list file may hold to be read: far above any list of
// kMaxListEntries entries.
inline constexpr qint64 kListSizeLimit = 16 * 1024 * 1024;

// The longest text that can be an address or a host name.
inline constexpr int kMaxListEntryLength = 255;

// Whether an entry can be an address or a host name at all: at most
// kMaxListEntryLength characters and no control characters.
bool IsPlausibleListEntry(const QString& entry);

// The name actually written: ".lst" is appended unless the file name's
// extension (from its last "." on) is exactly ".lst".
QString CustomListFileName(const QString& chosen);

// Writes "Count" and the entries 1..n of the rows' addresses into the file,
// creating it when missing. Every other line of an existing file stays,
// entries numbered above n of an older, longer list included. False, with
// the file unchanged, when it cannot be read or written.
bool SaveCustomList(const QString& path, const engine::ResultRows& rows);

struct LoadedCustomList {
    // "Count" as the file states it; 0 when missing or not a number.
    int count = 0;
    // The rows to create, in list order; empty when count is not above 0.
    QStringList addresses;
    // Entries left out because they cannot be an address or a host name.
    int skipped = 0;
    // What the user should be told about the load, or empty: a refused file,
    // or how many entries were left out.
    QString message;
};

// Reads a list file. For a count up to kMaxListEntries there is one address
// per entry number, kMissingListEntry where the file lacks the entry. For a
// larger count, the entries run up to the highest entry number the file holds
// (at most kMaxListEntries), with the same filling of gaps. Entries that fail
// IsPlausibleListEntry are left out and counted. A file of more than
// kListSizeLimit bytes is not read: it loads as a count of 0, with a message.
LoadedCustomList ReadCustomList(const QString& path);

// Whether closing asks to save the list: in list mode, with rows, when the
// rows are not the list as last loaded (no load yet, or another count).
bool ShouldAskToSaveList(bool listMode, int rowCount, int loadedCount);

}  // namespace vantor::app
