#include "app/CustomList.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/Profile.h"

namespace vantor::app {
namespace {

// The entry number a key names: plain decimal without leading zeros, as the
// entries are written and looked up; 0 for any other key.
int EntryNumberOf(const QString& key) {
    bool ok = false;
    const int number = key.toInt(&ok);
    return ok && number > 0 && QString::number(number) == key ? number : 0;
}

int HighestEntryNumber(const platform::ProfileFile& file, int bound) {
    int highest = 0;
    for (const auto& [key, value] : file.SectionEntries(kListSection)) {
        const int number = EntryNumberOf(key.trimmed());
        if (number <= bound) {
            highest = std::max(highest, number);
        }
    }
    return highest;
}

}  // namespace

bool IsPlausibleListEntry(const QString& entry) {
    if (entry.size() > kMaxListEntryLength) {
        return false;
    }
    return std::none_of(entry.cbegin(), entry.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString CustomListFileName(const QString& chosen) {
    const QString fileName = QFileInfo(chosen).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const bool hasListExtension = dot >= 0 && fileName.sliced(dot) == kListExtension;
    return hasListExtension ? chosen : chosen + kListExtension;
}

bool SaveCustomList(const QString& path, const engine::ResultRows& rows) {
    platform::ProfileFile file(path);
    if (!file.IsReadable()) {
        return false;
    }
    const int count = rows.RowCount();
    file.WriteInteger(kListSection, kListCountKey, count);
    for (int row = 0; row < count; ++row) {
        file.WriteString(kListSection, QString::number(row + 1), rows.RowAddress(row));
    }
    return file.Save();
}

LoadedCustomList ReadCustomList(const QString& path) {
    const platform::ProfileFile file(path, kListSizeLimit);
    LoadedCustomList list;
    if (file.IsTooLarge()) {
        list.message = QStringLiteral(
                           "The list file \"%1\" holds more than 16 MiB, so it was not "
                           "loaded.")
                           .arg(path);
        return list;
    }
    list.count = file.ReadInteger(kListSection, kListCountKey, 0);
    if (list.count <= 0) {
        return list;
    }
    const int entries =
        list.count <= kMaxListEntries ? list.count : HighestEntryNumber(file, kMaxListEntries);
    list.addresses.reserve(entries);
    for (int number = 1; number <= entries; ++number) {
        QString entry = file.ReadString(kListSection, QString::number(number), kMissingListEntry);
        if (IsPlausibleListEntry(entry)) {
            list.addresses << std::move(entry);
        } else {
            ++list.skipped;
        }
    }
    if (list.skipped > 0) {
        list.message = list.skipped == 1
                           ? QStringLiteral(
                                 "1 entry of the list file \"%1\" was left out: it is "
                                 "longer than %2 characters or holds control "
                                 "characters, so it cannot be an address or a host "
                                 "name.")
                                 .arg(path, QString::number(kMaxListEntryLength))
                           : QStringLiteral(
                                 "%1 entries of the list file \"%2\" were left out: "
                                 "they are longer than %3 characters or hold control "
                                 "characters, so they cannot be addresses or host "
                                 "names.")
                                 .arg(QString::number(list.skipped), path,
                                      QString::number(kMaxListEntryLength));
    }
    return list;
}

bool ShouldAskToSaveList(bool listMode, int rowCount, int loadedCount) {
    return listMode && rowCount > 0 && (loadedCount == 0 || loadedCount != rowCount);
}

}  // namespace vantor::app
