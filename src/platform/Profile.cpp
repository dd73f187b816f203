#include "Profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace vantor::platform {
namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QByteArray kCrLfBytes("\r\n");
const QByteArray kUtf8Bom("\xEF\xBB\xBF");
constexpr qint64 kReadChunk = 64 * 1024;

QString Fold(const QString& name) {
    return name.trimmed().toCaseFolded();
}

bool IsBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// The name of a section header line, or nothing for any other line.
std::optional<QString> SectionNameOf(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(u']');
    return trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

// The key of a "key=value" line, or nothing for comments and other lines.
std::optional<QString> KeyOf(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#') ||
        trimmed.startsWith(u'[')) {
        return std::nullopt;
    }
    const qsizetype equals = trimmed.indexOf(u'=');
    if (equals < 0) {
        return std::nullopt;
    }
    QString key = trimmed.left(equals).trimmed();
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return key;
}

QString ValueOf(const QString& text) {
    return text.mid(text.indexOf(u'=') + 1).trimmed();
}

bool HasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

bool IsStorableSection(const QString& name) {
    return !name.trimmed().isEmpty() && !HasLineBreak(name) && !name.contains(u']');
}

bool IsStorableKey(const QString& key) {
    const QString trimmed = key.trimmed();
    return !trimmed.isEmpty() && !HasLineBreak(key) && !key.contains(u'=') &&
           !trimmed.startsWith(u'[') && !trimmed.startsWith(u';') && !trimmed.startsWith(u'#');
}

QString OneLine(QString value) {
    value.replace(kCrLf, QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// A file without any write permission counts as read-only even for root,
// the way a read-only file refuses writes on the desktop the tool comes from;
// otherwise the replace-by-rename would quietly overwrite it.
bool MayReplace(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (stat(native.constData(), &info) != 0) {
        return true;  // a new file; the directory decides
    }
    return (info.st_mode & 0222) != 0 && access(native.constData(), W_OK) == 0;
}

}  // namespace

std::optional<int> ParseProfileInteger(const QString& text) {
    QStringView rest(text);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.front() == u'-';
        rest = rest.mid(1);
    }
    int base = 10;
    if (rest.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        rest = rest.mid(2);
    }
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    const std::int64_t limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    std::int64_t magnitude = 0;
    for (const QChar c : rest) {
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f'
                              ? c.toLower().unicode() - 'a' + 10
                              : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    if (!negative && magnitude == limit) {
        return std::nullopt;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

ProfileFile::ProfileFile(QString path, qint64 sizeLimit) : path_(std::move(path)) {
    readable_ = Load(sizeLimit);
}

bool ProfileFile::Load(qint64 sizeLimit) {
    QFile file(path_);
    if (!file.exists()) {
        return true;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    // Read in pieces up to one byte past the bound: a device such as
    // /dev/zero reports size 0 and never ends.
    QByteArray bytes;
    for (;;) {
        const qint64 room = sizeLimit + 1 - bytes.size();
        const qsizetype before = bytes.size();
        bytes.resize(before + static_cast<qsizetype>(std::min(room, kReadChunk)));
        const qint64 got = file.read(bytes.data() + before, bytes.size() - before);
        if (got < 0) {
            return false;
        }
        bytes.resize(before + static_cast<qsizetype>(got));
        if (bytes.size() > sizeLimit) {
            tooLarge_ = true;
            return false;
        }
        if (got == 0) {
            break;
        }
    }
    if (bytes.startsWith(kUtf8Bom)) {
        byteOrderMark_ = true;
        bytes.remove(0, kUtf8Bom.size());
    }
    Parse(bytes);
    return true;
}

void ProfileFile::Parse(const QByteArray& bytes) {
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        Line line;
        if (newline < 0) {
            line.bytes = bytes.mid(start);
            start = bytes.size();
        } else {
            line.bytes = bytes.mid(start, newline - start);
            line.ending = "\n";
            if (line.bytes.endsWith('\r')) {
                line.bytes.chop(1);
                line.ending = kCrLfBytes;
            }
            start = newline + 1;
        }
        line.text = QString::fromUtf8(line.bytes);
        if (const auto name = SectionNameOf(line.text)) {
            const QString folded = Fold(*name);
            if (!sectionIndex_.contains(folded)) {
                sectionIndex_.insert(folded, static_cast<int>(sections_.size()));
            }
            sections_.push_back(Section{std::move(line), {}, {}});
        } else if (sections_.empty()) {
            preamble_.push_back(std::move(line));
        } else {
            Section& section = sections_.back();
            section.lines.push_back(std::move(line));
            IndexKey(section, static_cast<int>(section.lines.size()) - 1);
        }
    }
}

void ProfileFile::IndexKey(Section& section, int lineIndex) {
    if (const auto key = KeyOf(section.lines[lineIndex].text)) {
        const QString folded = Fold(*key);
        if (!section.keyLine.contains(folded)) {
            section.keyLine.insert(folded, lineIndex);
        }
    }
}

const ProfileFile::Section* ProfileFile::FindSection(const QString& name) const {
    const auto found = sectionIndex_.constFind(Fold(name));
    return found == sectionIndex_.cend() ? nullptr : &sections_[*found];
}

ProfileFile::Section* ProfileFile::FindSection(const QString& name) {
    const auto found = sectionIndex_.constFind(Fold(name));
    return found == sectionIndex_.cend() ? nullptr : &sections_[*found];
}

std::optional<QString> ProfileFile::Value(const QString& section, const QString& key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return std::nullopt;
    }
    const auto line = found->keyLine.constFind(Fold(key));
    if (line == found->keyLine.cend()) {
        return std::nullopt;
    }
    return ValueOf(found->lines[*line].text);
}

QString ProfileFile::ReadString(const QString& section, const QString& key,
                                const QString& fallback) const {
    return Value(section, key).value_or(fallback);
}

int ProfileFile::ReadInteger(const QString& section, const QString& key, int fallback) const {
    const auto text = Value(section, key);
    if (!text) {
        return fallback;
    }
    return ParseProfileInteger(*text).value_or(fallback);
}

bool ProfileFile::ReadBool(const QString& section, const QString& key, bool fallback) const {
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::pair<QString, QString>> ProfileFile::SectionEntries(const QString& section) const {
    std::vector<std::pair<QString, QString>> entries;
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return entries;
    }
    for (int i = 0; i < static_cast<int>(found->lines.size()); ++i) {
        const auto key = KeyOf(found->lines[i].text);
        if (key && found->keyLine.value(Fold(*key)) == i) {
            entries.emplace_back(*key, ValueOf(found->lines[i].text));
        }
    }
    return entries;
}

ProfileFile::Line& ProfileFile::LastLineOfFile() {
    if (!sections_.empty()) {
        Section& last = sections_.back();
        return last.lines.empty() ? last.header : last.lines.back();
    }
    return preamble_.back();
}

bool ProfileFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (!IsStorableSection(section) || !IsStorableKey(key)) {
        return false;
    }
    const QString storedValue = OneLine(value);
    Section* target = FindSection(section);
    if (target == nullptr) {
        if (!preamble_.empty() || !sections_.empty()) {
            Line& last = LastLineOfFile();
            if (last.ending.isEmpty()) {
                last.ending = kCrLfBytes;
            }
        }
        sectionIndex_.insert(Fold(section), static_cast<int>(sections_.size()));
        Line header;
        header.SetText(u'[' + section.trimmed() + u']');
        header.ending = kCrLfBytes;
        sections_.push_back(Section{std::move(header), {}, {}});
        target = &sections_.back();
    }
    if (const auto line = target->keyLine.constFind(Fold(key)); line != target->keyLine.cend()) {
        Line& existing = target->lines[*line];
        existing.SetText(*KeyOf(existing.text) + u'=' + storedValue);
        return true;
    }
    // After the section's last non-blank line, so that blank lines separating
    // it from the next section stay where they are.
    int insertAt = static_cast<int>(target->lines.size());
    while (insertAt > 0 && IsBlank(target->lines[insertAt - 1].text)) {
        --insertAt;
    }
    Line& before = insertAt == 0 ? target->header : target->lines[insertAt - 1];
    if (before.ending.isEmpty()) {
        before.ending = kCrLfBytes;
    }
    Line added;
    added.SetText(key.trimmed() + u'=' + storedValue);
    added.ending = kCrLfBytes;
    target->lines.insert(target->lines.begin() + insertAt, std::move(added));
    IndexKey(*target, insertAt);
    return true;
}

bool ProfileFile::WriteInteger(const QString& section, const QString& key, int value) {
    return WriteString(section, key, QString::number(value));
}

QByteArray ProfileFile::Serialize() const {
    QByteArray text = byteOrderMark_ ? kUtf8Bom : QByteArray();
    const auto append = [&text](const Line& line) {
        text += line.bytes;
        text += line.ending;
    };
    for (const Line& line : preamble_) {
        append(line);
    }
    for (const Section& section : sections_) {
        append(section.header);
        for (const Line& line : section.lines) {
            append(line);
        }
    }
    return text;
}

bool ProfileFile::Save() {
    if (!readable_ || !MayReplace(path_)) {
        return false;
    }
    QSaveFile file(path_);
    // Unbuffered: a buffered write that fails only while commit() flushes is
    // not noticed by commit(), which then puts a cut-off file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray bytes = Serialize();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void RemoveLeftoverTemporaries(const QString& path) {
    const QFileInfo target(path);
    const QDir folder = target.dir();
    static const QRegularExpression kSuffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QString prefix = target.fileName();
    const QStringList names = folder.entryList({prefix + QStringLiteral(".??????")},
                                               QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) ||
            !kSuffix.match(QStringView(name).sliced(prefix.size())).hasMatch()) {
            continue;
        }
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat info {};
        if (lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == geteuid()) {
            unlink(native.constData());
        }
    }
}

QString ReadProfileString(const QString& file, const QString& section, const QString& key,
                          const QString& fallback) {
    return ProfileFile(file).ReadString(section, key, fallback);
}

int ReadProfileInteger(const QString& file, const QString& section, const QString& key,
                       int fallback) {
    return ProfileFile(file).ReadInteger(section, key, fallback);
}

bool WriteProfileString(const QString& file, const QString& section, const QString& key,
                        const QString& value) {
    ProfileFile profile(file);
    return profile.WriteString(section, key, value) && profile.Save();
}

}  // namespace vantor::platform
