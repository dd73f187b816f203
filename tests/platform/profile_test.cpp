#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <string>
#include <vector>
#include "support/FileSizeLimit.h"

namespace vantor::platform {
namespace {

class ProfileTest : public testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    QString Put(const QByteArray& bytes, const QString& name = QStringLiteral("t.ini")) const {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir_;
};

struct ReadCase {
    const char* what;
    QByteArray file;
    QString section;
    QString key;
    std::optional<QString> expected;
};

TEST_F(ProfileTest, ReadsByTheProfileRules) {
    const std::vector<ReadCase> cases = {
        {"names ignore case", "[Options]\r\nPort=21\r\n", "OPTIONS", "port", "21"},
        {"first key wins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        {"first section wins", "[A]\nx=1\n[a]\nk=3\n", "a", "k", std::nullopt},
        {"value and key trimmed", "[A]\n\t k  =   v w \t\n", "A", "K", "v w"},
        {"LF lines", "[A]\nk=v\n[B]\nk=w\n", "B", "k", "w"},
        {"CR LF lines", "[A]\r\nk=v\r\n", "A", "k", "v"},
        {"last line without break", "[A]\r\nk=v", "A", "k", "v"},
        {"value keeps later equals signs", "[A]\nk=a=b\n", "A", "k", "a=b"},
        {"empty value is present", "[A]\nk=\n", "A", "k", ""},
        {"keys before any section belong to none", "k=1\n[A]\n", "A", "k", std::nullopt},
        {"comment is no key", "[A]\n;k=1\n", "A", ";k", std::nullopt},
        {"missing section", "[A]\nk=1\n", "B", "k", std::nullopt},
        {"spaced header", "[ IP List ]\r\nCount=2\r\n", "ip list", "count", "2"},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBF[A]\r\nname=[\xE4\xB8\x8D\xE7\x9F\xA5]\r\n",
         "A", "name", QStringLiteral("[不知]")},
    };
    for (const ReadCase& c : cases) {
        const ProfileFile profile(Put(c.file));
        EXPECT_EQ(profile.Value(c.section, c.key), c.expected) << c.what;
    }
}

struct Write {
    QString section;
    QString key;
    QString value;
};

struct WriteCase {
    const char* what;
    std::optional<QByteArray> before;  // nothing: no file yet
    std::vector<Write> writes;
    QByteArray after;
};

TEST_F(ProfileTest, WritesKeepEveryOtherLine) {
    const std::vector<WriteCase> cases = {
        {"new file in written order",
         std::nullopt,
         {{"S", "a", "1"}, {"S", "b", "2"}, {"T", "c", "3"}, {"s", "A", "4"}},
         "[S]\r\na=4\r\nb=2\r\n[T]\r\nc=3\r\n"},
        {"replace in place keeps comments, spelling and LF endings",
         "; top\n[OPTIONS]\nPort = 21\n; note\nOther=x\n",
         {{"Options", "port", "80"}},
         "; top\n[OPTIONS]\nPort=80\n; note\nOther=x\n"},
        {"only the first of two equal keys changes",
         "[A]\nk=1\nk=2\n",
         {{"A", "K", "9"}},
         "[A]\nk=9\nk=2\n"},
        {"new key goes after the section's last line, before its blank lines",
         "[A]\r\nx=1\r\n; end of A\r\n\r\n[B]\r\ny=2\r\n",
         {{"a", "z", "3"}},
         "[A]\r\nx=1\r\n; end of A\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key in an empty section follows its header",
         "[A]\n[B]\n",
         {{"A", "k", "v"}},
         "[A]\nk=v\r\n[B]\n"},
        {"new section at the end of a file without final line break",
         "[A]\r\nx=1",
         {{"B", "y", "2"}},
         "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"lines before the first section stay first",
         "# notes\n",
         {{"A", "k", "v"}},
         "# notes\n[A]\r\nk=v\r\n"},
        {"a value cannot break its line",
         std::nullopt,
         {{"A", "k", "one\r\ntwo\nthree"}},
         "[A]\r\nk=one two three\r\n"},
        {"byte order mark kept",
         "\xEF\xBB\xBF[A]\r\nk=1\r\n",
         {{"A", "k", QStringLiteral("[不知]")}},
         "\xEF\xBB\xBF[A]\r\nk=[\xE4\xB8\x8D\xE7\x9F\xA5]\r\n"},
    };
    int n = 0;
    for (const WriteCase& c : cases) {
        const QString path = PathOf(QStringLiteral("w%1.ini").arg(n++));
        if (c.before) {
            Put(*c.before, QFileInfo(path).fileName());
        }
        for (const Write& w : c.writes) {
            ASSERT_TRUE(WriteProfileString(path, w.section, w.key, w.value)) << c.what;
        }
        EXPECT_EQ(Contents(path), c.after) << c.what;
    }
}

TEST_F(ProfileTest, WrittenValuesReadBack) {
    ProfileFile profile(PathOf(QStringLiteral("round.ini")));
    ASSERT_TRUE(profile.WriteString("IP List", "Count", "3"));
    ASSERT_TRUE(profile.WriteInteger("IP List", "1", -7));
    ASSERT_TRUE(profile.WriteString("IP List", "2", "  padded  "));
    ASSERT_TRUE(profile.Save());
    const ProfileFile reread(profile.Path());
    EXPECT_EQ(reread.ReadInteger("ip list", "count", 0), 3);
    EXPECT_EQ(reread.ReadInteger("IP List", "1", 0), -7);
    EXPECT_EQ(reread.ReadString("IP List", "2", "x"), "padded");
    EXPECT_EQ(reread.ReadString("IP List", "3", "0.0.0.0"), "0.0.0.0");
}

TEST_F(ProfileTest, SectionEntriesInFileOrderFirstValueOnly) {
    const ProfileFile profile(Put("[L]\nCount=2\n; c\n2=b\n1=a\nCOUNT=9\n[M]\nx=1\n"));
    const std::vector<std::pair<QString, QString>> expected = {
        {"Count", "2"}, {"2", "b"}, {"1", "a"}};
    EXPECT_EQ(profile.SectionEntries("l"), expected);
    EXPECT_TRUE(profile.SectionEntries("none").empty());
}

TEST(ParseProfileInteger, DecimalAndHexWithinInt32) {
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"10", 10},
        {"-5", -5},
        {"+7", 7},
        {"0x10", 16},
        {"0X1f", 31},
        {"-0x10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0x7FFFFFFF", 2147483647},
        {"2147483648", std::nullopt},
        {"0x80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"12abc", std::nullopt},
        {"1f", std::nullopt},
        {"1.5", std::nullopt},
        {QStringLiteral("１２"), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseProfileInteger(text), expected) << text.toStdString();
    }
}

TEST_F(ProfileTest, RefusedWritesReportFailureAndChangeNothing) {
    const QByteArray original = "[A]\r\nk=1\r\n";
    const QString readOnly = Put(original, QStringLiteral("ro.ini"));
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    EXPECT_FALSE(WriteProfileString(readOnly, "A", "k", "2"));
    EXPECT_EQ(Contents(readOnly), original);

    const QString missingDir = PathOf(QStringLiteral("no/such/dir/x.ini"));
    EXPECT_FALSE(WriteProfileString(missingDir, "A", "k", "2"));

    const QString plain = Put(original, QStringLiteral("plain.ini"));
    for (const auto& [section, key] : std::vector<std::pair<QString, QString>>{{"A", "a=b"},
                                                                               {"A", ""},
                                                                               {"A", "[x"},
                                                                               {"A", ";x"},
                                                                               {"A", "x\ny"},
                                                                               {"A]", "k"},
                                                                               {"", "k"}}) {
        EXPECT_FALSE(WriteProfileString(plain, section, key, "v"))
            << section.toStdString() << "/" << key.toStdString();
    }
    EXPECT_EQ(Contents(plain), original);
}

TEST_F(ProfileTest, SavingThroughASymlinkUpdatesItsTarget) {
    const QString target = Put("[A]\r\nk=1\r\n", QStringLiteral("target.ini"));
    const QString link = PathOf(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(WriteProfileString(link, "A", "k", "2"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Contents(target), "[A]\r\nk=2\r\n");
}

TEST_F(ProfileTest, UntouchedLinesKeepTheirBytesWhateverTheEncoding) {
    const QByteArray foreign =
        "; Latin-1 caf\xe9\r\n[A]\r\nk=1\r\nname=\xff\xfe\xc3\n\x80\r\n[B\xe9]\r\nz=\xe9";
    const QString path = Put(foreign);
    ProfileFile profile(path);
    ASSERT_TRUE(profile.WriteString("A", "k", "2"));
    ASSERT_TRUE(profile.WriteString("A", "new", "v"));
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(Contents(path),
              "; Latin-1 caf\xe9\r\n[A]\r\nk=2\r\nname=\xff\xfe\xc3\n\x80\r\nnew=v\r\n"
              "[B\xe9]\r\nz=\xe9");
}

TEST_F(ProfileTest, SizeBoundCountsBytesRead) {
    const QString path = Put("[A]\r\nk=1\r\n");  // 10 bytes
    EXPECT_TRUE(ProfileFile(path, 10).IsReadable());
    EXPECT_EQ(ProfileFile(path, 10).ReadString("A", "k", ""), "1");
    for (const QString& refused : {path, QStringLiteral("/dev/zero")}) {
        ProfileFile profile(refused, 9);
        EXPECT_TRUE(profile.IsTooLarge()) << refused.toStdString();
        EXPECT_FALSE(profile.IsReadable());
        EXPECT_EQ(profile.ReadString("A", "k", "none"), "none");
        EXPECT_FALSE(profile.WriteString("A", "k", "2") && profile.Save());
    }
    EXPECT_EQ(Contents(path), "[A]\r\nk=1\r\n");
}

using vantor::test::FileSizeLimit;

TEST_F(ProfileTest, FailedSaveLeavesTheOldFileWhole) {
    const QByteArray original = "[IP List]\r\nCount=1\r\n1=127.0.0.1\r\n";
    const QString path = Put(original, QStringLiteral("list.lst"));
    ProfileFile profile(path);
    for (int i = 1; i <= 200; ++i) {
        ASSERT_TRUE(profile.WriteString("IP List", QString::number(i), "127.0.0.2"));
    }
    {
        FileSizeLimit limit(256);
        EXPECT_FALSE(profile.Save());
    }
    EXPECT_EQ(Contents(path), original);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"list.lst"});
    EXPECT_TRUE(profile.Save());
    EXPECT_EQ(ProfileFile(path).ReadString("IP List", "200", ""), "127.0.0.2");
}

}  // namespace
}  // namespace vantor::platform
