// The history against damaged and unwritable files, all real SQLite files:
// random bytes and a truncated database are moved aside (with their -wal and
// -shm files) and a new one made; a database locked by another connection is
// waited for; one on a read-only mount, on a full disk, or of a layout this
// program does not know is never moved and yields one message.
//
// Tests run as root, for whom chmod makes nothing read-only, so the read-only
// and full cases use real mounts. This program enters a mount namespace of
// its own before main, while it has one thread (unsharing the mount
// namespace needs that), so its mounts are seen by nobody else.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <chrono>
#include <future>
#include <thread>

#include "helpers/HistoryFixture.h"
#include "history/Database.h"
#include "history/Location.h"
#include "history/Saver.h"

namespace vantor::history {
namespace {

const bool g_ownMounts = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

QByteArray Digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The files beside the database that are not the database and its journals.
QStringList MovedAside(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("history.db.corrupt-*")}, QDir::Files);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray RandomBytes(int size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(15);
    for (char& byte : bytes) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

class FaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_ownMounts) << "cannot enter a mount namespace (the tests run as root)";
        path_ = DefaultDatabasePath();
        folder_ = QFileInfo(path_).absolutePath();
        ASSERT_TRUE(QDir().mkpath(folder_));
    }
    void TearDown() override {
        for (const QByteArray& target : mounts_) {
            umount2(target.constData(), MNT_DETACH);
        }
    }
    void Mount(const char* source, const QString& target, const char* type, unsigned long flags,
               const char* data = nullptr) {
        const QByteArray where = QFile::encodeName(target);
        ASSERT_EQ(mount(source, where.constData(), type, flags, data), 0) << std::strerror(errno);
        mounts_.push_back(where);
    }
    // Saves one small scan; true when it was saved.
    SaveOutcome SaveSmall() {
        Saver saver(path_);
        return saver.Save(test::MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}})).get();
    }
    int ScanCount() {
        Database db(path_);
        Fault fault;
        return static_cast<int>(db.List(&fault).size());
    }

    test::FreshDataHome home_;
    QString path_;
    QString folder_;
    std::vector<QByteArray> mounts_;
};

TEST_F(FaultsTest, CorruptFilesAreMovedAsideWithTheirJournalsAndANewOneMade) {
    // A real database of a few scans, cut off halfway.
    {
        Database db(path_);
        for (int i = 0; i < 4; ++i) {
            ScanRecord scan = test::LargeScan(QStringLiteral("k"), 4000);
            ASSERT_FALSE(db.Save(scan));
        }
    }
    QFile real(path_);
    const QByteArray truncated = [&] {
        EXPECT_TRUE(real.open(QIODevice::ReadOnly));
        return real.read(real.size() / 2);
    }();
    real.close();
    const struct {
        const char* name;
        QByteArray bytes;
        int files;  // moved aside: SQLite reads a real database's journal itself
    } cases[] = {
        {"random bytes", RandomBytes(64 * 1024), 3},
        {"a truncated database", truncated, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& old : MovedAside(folder_)) {
            QFile::remove(QDir(folder_).filePath(old));
        }
        WriteFile(path_, c.bytes);
        if (c.files == 3) {
            WriteFile(path_ + QStringLiteral("-wal"), RandomBytes(4096));
            WriteFile(path_ + QStringLiteral("-shm"), RandomBytes(4096));
        }
        const QByteArray damaged = Digest(path_);

        const SaveOutcome outcome = SaveSmall();
        EXPECT_TRUE(outcome.saved) << qPrintable(outcome.message);
        EXPECT_TRUE(outcome.message.contains(QStringLiteral("moved")))
            << qPrintable(outcome.message);
        const QStringList moved = MovedAside(folder_);
        ASSERT_EQ(moved.size(), c.files)
            << qPrintable(QDir(folder_).entryList(QDir::Files).join(QLatin1Char(' ')));
        const QString aside = QDir(folder_).filePath(moved[0]);
        EXPECT_EQ(Digest(aside), damaged);
        EXPECT_EQ(QFileInfo::exists(aside + QStringLiteral("-wal")), c.files == 3);
        EXPECT_EQ(QFileInfo::exists(aside + QStringLiteral("-shm")), c.files == 3);
        EXPECT_EQ(ScanCount(), 1);
    }
}

// Each fault: the file stays where it is, unchanged, one message says why,
// and the history works again once the fault is gone.
// Another program's lock is waited for (it may be saving a large scan), and
// the file is never moved meanwhile.
TEST_F(FaultsTest, LockedFileIsWaitedForAndNeverMoved) {
    ASSERT_TRUE(SaveSmall().saved);
    const QString holder = QStringLiteral("holder");
    Saver saver(path_);
    std::future<SaveOutcome> outcome;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        db.setDatabaseName(path_);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        ASSERT_TRUE(query.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(query.exec(QStringLiteral("DELETE FROM scan WHERE id < 0")));

        outcome = saver.Save(test::MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}}));
        const auto waited = [&] {
            return saver.LockWaitSoFar() >= std::chrono::milliseconds(1500);
        };
        for (int i = 0; i < 500 && !waited(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(waited());
        EXPECT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
        EXPECT_TRUE(MovedAside(folder_).isEmpty());
        ASSERT_TRUE(query.exec(QStringLiteral("COMMIT")));
        db.close();
    }
    QSqlDatabase::removeDatabase(holder);
    const SaveOutcome saved = outcome.get();
    EXPECT_TRUE(saved.saved) << qPrintable(saved.message);
    EXPECT_EQ(ScanCount(), 2);
}

// A layout this program does not know: a newer one, or a negative version
// that no program writes.
TEST_F(FaultsTest, ForeignLayoutIsLeftAsItIs) {
    const struct {
        int version;
        const char* said;
    } cases[] = {
        {9, "newer"}, {-1, "not one this program knows"}, {-3, "not one this program knows"}};
    ASSERT_TRUE(SaveSmall().saved);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("up"));
            db.setDatabaseName(path_);
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(
                QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = %1").arg(c.version)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("up"));
        const QByteArray before = Digest(path_);
        const SaveOutcome outcome = SaveSmall();
        EXPECT_FALSE(outcome.saved);
        EXPECT_TRUE(outcome.message.contains(QLatin1String(c.said))) << qPrintable(outcome.message);
        EXPECT_EQ(Digest(path_), before);
        EXPECT_TRUE(MovedAside(folder_).isEmpty());
        Database reader(path_);
        Fault fault;
        EXPECT_TRUE(reader.List(&fault).empty());
        EXPECT_TRUE(fault);
    }
}

TEST_F(FaultsTest, ReadOnlyMountIsNeverMoved) {
    ASSERT_TRUE(SaveSmall().saved);
    const QByteArray before = Digest(path_);
    const QByteArray folder = QFile::encodeName(folder_);
    Mount(folder.constData(), folder_, nullptr, MS_BIND);
    Mount(nullptr, folder_, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY);

    const SaveOutcome outcome = SaveSmall();
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("cannot be written")))
        << qPrintable(outcome.message);
    EXPECT_EQ(Digest(path_), before);
    EXPECT_TRUE(MovedAside(folder_).isEmpty());

    // A folder that cannot be made at all.
    qputenv("XDG_DATA_HOME", folder + "/inner");
    Saver saver(DefaultDatabasePath());
    const SaveOutcome nowhere =
        saver.Save(test::MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}})).get();
    EXPECT_FALSE(nowhere.saved);
    EXPECT_FALSE(nowhere.message.isEmpty());
}

TEST_F(FaultsTest, FullDiskIsNeverMovedAndKeepsTheEarlierScans) {
    Mount("tmpfs", folder_, "tmpfs", 0, "size=512k,mode=0700");
    ASSERT_TRUE(SaveSmall().saved);
    Saver saver(path_);
    const SaveOutcome outcome = saver.Save(test::LargeScan(QStringLiteral("k"), 20000)).get();
    EXPECT_FALSE(outcome.saved);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("full"))) << qPrintable(outcome.message);
    EXPECT_TRUE(MovedAside(folder_).isEmpty());
    EXPECT_EQ(ScanCount(), 1);
    EXPECT_TRUE(saver.Save(test::MakeScan(QStringLiteral("k"), {{"10.0.0.2", true}})).get().saved);
}

}  // namespace
}  // namespace vantor::history
