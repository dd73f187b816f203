#pragma once

// Our private-profile (INI) files: "options.ini" and the ".lst" address lists.
//
// Section and key names match without regard to case and the first match
// wins; values are read trimmed. A write replaces a key's value in its own
// line, adds a new key after the last line of its section and a new section at
// the end of the file, and leaves every other line (comments, blank lines,
// unknown keys, line endings) as it was, byte for byte whatever its encoding.
// Written lines end in CR LF; CR LF and LF are both read. Text is UTF-8.
//
// A save never truncates the file it replaces: the whole text goes to a
// temporary file beside it, which then takes the file's place. A file that
// exists but cannot be read, or is marked read-only, refuses every save, so
// that nothing the user keeps in it is lost. So does a file larger than the
// size bound given at load, which is not read at all: the bound counts the
// bytes actually read, since a device or pipe reports no size.

#include <QHash>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace vantor::platform {

// The integer a profile value holds: optional sign, then decimal digits or
// "0x" and hexadecimal digits, within the 32-bit signed range. Nothing for any
// other text.
std::optional<int> ParseProfileInteger(const QString& text);

// The default bound on the bytes a profile file may hold to be read.
inline constexpr qint64 kDefaultProfileSizeLimit = 16 * 1024 * 1024;

// One profile file in memory: loaded once, read and changed many times,
// saved once. Use it for many keys; the free functions below open the file
// afresh for every single key.
class ProfileFile {
public:
    // Loads path; a missing file reads as empty and is created by Save. A file
    // of more than sizeLimit bytes reads as empty and is never saved over.
    explicit ProfileFile(QString path, qint64 sizeLimit = kDefaultProfileSizeLimit);

    [[nodiscard]] const QString& Path() const { return path_; }
    // False when the file exists but could not be read; such a file is never saved over.
    [[nodiscard]] bool IsReadable() const { return readable_; }
    // True when the file was refused for holding more than the size bound.
    [[nodiscard]] bool IsTooLarge() const { return tooLarge_; }

    // The trimmed value of the first matching key of the first matching section.
    [[nodiscard]] std::optional<QString> Value(const QString& section, const QString& key) const;
    [[nodiscard]] QString ReadString(const QString& section, const QString& key,
                                     const QString& fallback) const;
    // The fallback when the key is missing or its value is not an integer.
    [[nodiscard]] int ReadInteger(const QString& section, const QString& key, int fallback) const;
    // 0 is false, any other integer true; the fallback for anything else.
    [[nodiscard]] bool ReadBool(const QString& section, const QString& key, bool fallback) const;
    // Every key of the first matching section with its value, in file order;
    // a key that occurs twice is listed once, with its first value.
    [[nodiscard]] std::vector<std::pair<QString, QString>> SectionEntries(
        const QString& section) const;

    // Changes the text in memory. Line breaks in value become blanks, since a
    // value cannot span lines. Returns false, changing nothing, for a section or
    // key name that a profile line cannot hold (empty, a line break, "=" in a
    // key, "]" in a section, a key starting with "[", ";" or "#").
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

    // Writes the text to the file. False when the file or its directory refuses.
    bool Save();

private:
    struct Line {
        QString text;       // decoded, for matching names and reading values
        QByteArray bytes;   // as read or written: the form saved again
        QByteArray ending;  // "\r\n", "\n", or "" for a last line without one

        void SetText(QString changed) {
            bytes = changed.toUtf8();
            text = std::move(changed);
        }
    };
    struct Section {
        Line header;
        std::vector<Line> lines;
        QHash<QString, int> keyLine;  // folded key -> index of its first line
    };

    bool Load(qint64 sizeLimit);
    void Parse(const QByteArray& bytes);
    void IndexKey(Section& section, int lineIndex);
    Line& LastLineOfFile();
    Section* FindSection(const QString& name);
    [[nodiscard]] const Section* FindSection(const QString& name) const;
    [[nodiscard]] QByteArray Serialize() const;

    QString path_;
    bool readable_ = true;
    bool tooLarge_ = false;
    bool byteOrderMark_ = false;
    std::vector<Line> preamble_;  // lines before the first section
    std::vector<Section> sections_;
    QHash<QString, int> sectionIndex_;  // folded name -> first section of that name
};

// Removes the temporary files that interrupted saves of path left beside it
// ("<file name>.XXXXXX", six letters or digits): regular files of the running
// user only.
void RemoveLeftoverTemporaries(const QString& path);

// Single-key access that opens the file for each call, like the platform's
// private-profile functions.
QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& fallback);
int ReadProfileInteger(const QString& file, const QString& section, const QString& key,
                       int fallback);
// False when the file refuses the write; the file is then unchanged.
bool WriteProfileString(const QString& file, const QString& section, const QString& key,
                        const QString& value);

}  // namespace vantor::platform
