// The one writer of result files: its three modes, and how it treats files
// and links of other users in a shared sticky folder (fs.protected_symlinks
// stays as the machine has it; the writer must not depend on it).

#include "platform/OutputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vantor::platform {
namespace {

constexpr uid_t kOtherUser = 1001;
constexpr uid_t kThirdUser = 1002;

class OutputFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkdir("shared"));
        ASSERT_EQ(::chmod(Native("shared").constData(), 01777), 0);
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    QByteArray Native(const QString& name) const { return QFile::encodeName(Path(name)); }
    void Make(const QString& name, const QByteArray& text, uid_t owner, mode_t mode) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_EQ(::chown(Native(name).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(Native(name).constData(), mode), 0);
    }
    void Link(const QString& name, const QString& target, uid_t owner) {
        ASSERT_EQ(::symlink(Native(target).constData(), Native(name).constData()), 0);
        ASSERT_EQ(::lchown(Native(name).constData(), owner, owner), 0);
    }
    QByteArray Read(const QString& name) const {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    struct stat Stat(const QString& name) const {
        struct stat info {};
        EXPECT_EQ(::lstat(Native(name).constData(), &info), 0) << name.toStdString();
        return info;
    }
    std::optional<QString> WriteWhole(const QString& name, WriteMode mode) {
        OutputFile file;
        if (auto reason = file.Open(Path(name), mode)) {
            return reason;
        }
        if (auto reason = file.Write("new")) {
            return reason;
        }
        return file.Finish();
    }

    QTemporaryDir dir_;
};

TEST_F(OutputFileTest, EachModeOnTheUsersOwnFileKeepsItsMode) {
    const struct {
        WriteMode mode;
        const char* written;
        bool replaces;
    } cases[] = {{WriteMode::Replace, "new", false},
                 {WriteMode::Append, "oldnew", false},
                 {WriteMode::ReplaceIfOwnFile, "new", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Make("out.txt", "old", ::geteuid(), 0640);
        const ino_t before = Stat("out.txt").st_ino;
        OutputFile file;
        ASSERT_EQ(file.Open(Path("out.txt"), c.mode), std::nullopt);
        EXPECT_EQ(file.Replaces(), c.replaces);
        ASSERT_EQ(file.Write("new"), std::nullopt);
        ASSERT_EQ(file.Finish(), std::nullopt);
        EXPECT_EQ(Read("out.txt"), c.written);
        EXPECT_EQ(Stat("out.txt").st_mode & 07777, 0640u);
        EXPECT_EQ(Stat("out.txt").st_ino != before, c.replaces);
    }
    EXPECT_EQ(WriteWhole("fresh.txt", WriteMode::ReplaceIfOwnFile), std::nullopt);
    EXPECT_EQ(Read("fresh.txt"), "new");
}

// Until Finish the old text stays whole, and a replacement never finished
// leaves nothing behind.
TEST_F(OutputFileTest, UnfinishedReplacementLeavesTheOldFileAlone) {
    Make("out.txt", "old", ::geteuid(), 0600);
    {
        OutputFile file;
        ASSERT_EQ(file.Open(Path("out.txt"), WriteMode::ReplaceIfOwnFile), std::nullopt);
        ASSERT_EQ(file.Write("half"), std::nullopt);
        EXPECT_EQ(Read("out.txt"), "old");
    }
    EXPECT_EQ(Read("out.txt"), "old");
    EXPECT_EQ(QDir(Path("")).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

// Another user's file, or one with a second name, is written in place: its
// owner, mode and other names stay.
TEST_F(OutputFileTest, FilesNotOnlyTheUsersOwnAreWrittenInPlace) {
    Make("theirs.txt", "old", kOtherUser, 0640);
    Make("linked.txt", "old", ::geteuid(), 0644);
    ASSERT_EQ(::link(Native("linked.txt").constData(), Native("second.txt").constData()), 0);
    for (const QString name : {"theirs.txt", "linked.txt"}) {
        SCOPED_TRACE(name.toStdString());
        const struct stat before = Stat(name);
        EXPECT_EQ(WriteWhole(name, WriteMode::ReplaceIfOwnFile), std::nullopt);
        const struct stat after = Stat(name);
        EXPECT_EQ(Read(name), "new");
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(Read("second.txt"), "new");
}

// The kernel's protected_symlinks and protected_regular rule, applied by the
// writer itself: in the sticky folder, an entry of a user who owns neither
// it nor the folder is refused in every mode; the same link elsewhere, or
// the user's own link there, is followed by the open.
TEST_F(OutputFileTest, ForeignEntriesOfASharedStickyFolderAreRefused) {
    Make("victim.txt", "victim", kThirdUser, 0644);
    Link("shared/planted.txt", "victim.txt", kOtherUser);
    Make("shared/theirs.txt", "theirs", kOtherUser, 0666);
    for (const WriteMode mode :
         {WriteMode::Replace, WriteMode::Append, WriteMode::ReplaceIfOwnFile}) {
        for (const QString name : {"shared/planted.txt", "shared/theirs.txt"}) {
            SCOPED_TRACE(name.toStdString());
            const auto refused = WriteWhole(name, mode);
            ASSERT_TRUE(refused.has_value());
            EXPECT_TRUE(refused->contains("another user")) << refused->toStdString();
        }
    }
    EXPECT_EQ(Read("victim.txt"), "victim");
    EXPECT_EQ(Stat("victim.txt").st_uid, kThirdUser);
    EXPECT_TRUE(S_ISLNK(Stat("shared/planted.txt").st_mode));
    EXPECT_EQ(Read("shared/theirs.txt"), "theirs");

    const struct {
        const char* link;
        uid_t owner;
    } followed[] = {{"shared/mine.txt", ::geteuid()}, {"elsewhere.txt", kOtherUser}};
    for (const auto& c : followed) {
        SCOPED_TRACE(c.link);
        Make("victim.txt", "victim", kThirdUser, 0644);
        Link(c.link, "victim.txt", c.owner);
        EXPECT_EQ(WriteWhole(c.link, WriteMode::ReplaceIfOwnFile), std::nullopt);
        EXPECT_EQ(Read("victim.txt"), "new");
        EXPECT_EQ(Stat("victim.txt").st_uid, kThirdUser);
        EXPECT_TRUE(S_ISLNK(Stat(c.link).st_mode));
    }
}

}  // namespace
}  // namespace vantor::platform
