#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/CustomList.h"
#include "app/ResultModel.h"

namespace vantor::app {
namespace {

class CustomListFile : public testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    QString Write(const QString& name, const QByteArray& bytes) const {
        const QString path = PathOf(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static void Fill(ResultModel& rows, const QStringList& addresses) {
        for (const QString& address : addresses) {
            rows.AddResultRow(address, engine::kMarkNoReply);
        }
    }

    QTemporaryDir dir_;
};

TEST_F(CustomListFile, SaveWritesHeaderCountAndEntriesInOrder) {
    ResultModel rows;
    Fill(rows, {"192.168.0.1", "192.168.0.7", "10.0.0.3"});
    const QString path = PathOf("three.lst");
    ASSERT_TRUE(SaveCustomList(path, rows));
    EXPECT_EQ(Read(path),
              "[IP List]\r\nCount=3\r\n1=192.168.0.1\r\n2=192.168.0.7\r\n3=10.0.0.3\r\n");
}

TEST_F(CustomListFile, ShorterSaveKeepsOlderEntriesAndLoadsByCount) {
    const QString path = Write("old.lst",
                               "; kept\r\n[Other]\r\nx=1\r\n[IP List]\r\nCount=3\r\n"
                               "1=10.0.0.1\r\n2=10.0.0.2\r\n3=10.0.0.3\r\nNote=mine\r\n");
    ResultModel rows;
    Fill(rows, {"127.0.0.9", "127.0.0.8"});
    ASSERT_TRUE(SaveCustomList(path, rows));
    EXPECT_EQ(Read(path),
              "; kept\r\n[Other]\r\nx=1\r\n[IP List]\r\nCount=2\r\n"
              "1=127.0.0.9\r\n2=127.0.0.8\r\n3=10.0.0.3\r\nNote=mine\r\n");

    const LoadedCustomList loaded = ReadCustomList(path);
    EXPECT_EQ(loaded.count, 2);
    EXPECT_EQ(loaded.addresses, QStringList({"127.0.0.9", "127.0.0.8"}));
}

TEST_F(CustomListFile, SaveIntoAnUnwritablePlaceFails) {
    ResultModel rows;
    Fill(rows, {"127.0.0.1"});
    EXPECT_FALSE(SaveCustomList(PathOf("missing-dir/list.lst"), rows));
}

TEST_F(CustomListFile, LoadFollowsTheCount) {
    const struct {
        const char* name;
        QByteArray text;
        int count;
        QStringList addresses;
    } cases[] = {
        {"example",
         "[IP List]\r\nCount=2\r\n1=192.168.0.1\r\n2=192.168.0.7\r\n",
         2,
         {"192.168.0.1", "192.168.0.7"}},
        {"lf endings",
         "[IP List]\nCount=2\n1=192.168.0.1\n2=192.168.0.7\n",
         2,
         {"192.168.0.1", "192.168.0.7"}},
        {"no final line end", "[IP List]\nCount=1\n1=127.0.0.5", 1, {"127.0.0.5"}},
        {"names in any case, blanks around",
         "[ip list]\r\n count = 2 \r\n2 = b \r\n1= a\r\n",
         2,
         {"a", "b"}},
        {"missing entry",
         "[IP List]\r\nCount=2\r\n1=192.168.0.1\r\n",
         2,
         {"192.168.0.1", "0.0.0.0"}},
        {"values as they are",
         "[IP List]\r\nCount=3\r\n1=host\r\n2=host\r\n3=1.2.3\r\n",
         3,
         {"host", "host", "1.2.3"}},
        {"zero count", "[IP List]\r\nCount=0\r\n1=10.0.0.1\r\n", 0, {}},
        {"negative count", "[IP List]\r\nCount=-4\r\n1=10.0.0.1\r\n", -4, {}},
        {"count not a number", "[IP List]\r\nCount=two\r\n1=10.0.0.1\r\n", 0, {}},
        {"no count", "[IP List]\r\n1=10.0.0.1\r\n", 0, {}},
        {"no section", "[Other]\r\nCount=1\r\n1=10.0.0.1\r\n", 0, {}},
        {"empty file", "", 0, {}},
    };
    for (const auto& c : cases) {
        const LoadedCustomList loaded = ReadCustomList(Write("case.lst", c.text));
        EXPECT_EQ(loaded.count, c.count) << c.name;
        EXPECT_EQ(loaded.addresses, c.addresses) << c.name;
    }
    EXPECT_EQ(ReadCustomList(PathOf("absent.lst")).count, 0);
}

TEST_F(CustomListFile, HugeCountLoadsOnlyEntriesThatExistUpToTheBound) {
    const LoadedCustomList huge =
        ReadCustomList(Write("huge.lst",
                             "[IP List]\r\nCount=2000000000\r\n1=10.0.0.1\r\n3=10.0.0.3\r\n"
                             "65537=10.0.0.4\r\n007=10.0.0.5\r\n"));
    EXPECT_EQ(huge.count, 2000000000);
    EXPECT_EQ(huge.addresses, QStringList({"10.0.0.1", "0.0.0.0", "10.0.0.3"}));

    // A count at the bound is still believed, gaps and all.
    const LoadedCustomList atBound = ReadCustomList(
        Write("bound.lst", QByteArray("[IP List]\r\nCount=") + QByteArray::number(kMaxListEntries) +
                               "\r\n1=10.0.0.1\r\n"));
    ASSERT_EQ(atBound.addresses.size(), kMaxListEntries);
    EXPECT_EQ(atBound.addresses.constFirst(), "10.0.0.1");
    EXPECT_EQ(atBound.addresses.constLast(), "0.0.0.0");
}

// An entry longer than any host name or holding control characters cannot
// be scanned; it is left out and counted, and the count is told once.
TEST_F(CustomListFile, ImpossibleEntriesAreLeftOutAndCounted) {
    const QByteArray longest(255, 'h');
    const struct {
        const char* name;
        QByteArray entries;
        QStringList addresses;
        int skipped;
    } cases[] = {
        {"plain", "1=10.0.0.1\r\n2=printer.lan\r\n", {"10.0.0.1", "printer.lan"}, 0},
        {"255 characters", "1=" + longest + "\r\n2=10.0.0.2\r\n", {longest, "10.0.0.2"}, 0},
        {"256 characters", "1=" + longest + "h\r\n2=10.0.0.2\r\n", {"10.0.0.2"}, 1},
        {"escape sequence", "1=\x1b[2J10.0.0.1\r\n2=10.0.0.2\r\n", {"10.0.0.2"}, 1},
        {"tab, DEL and C1",
         "1=10.0.\t0.1\r\n2=a\x7f\r\n3=b\xc2\x9b\r\n4=10.0.0.4\r\n",
         {"10.0.0.4"},
         3},
        {"UTF-8 host name",
         "1=dr\xc3\xbc"
         "cker\r\n2=10.0.0.2\r\n",
         {"dr\u00fccker", "10.0.0.2"},
         0},
    };
    for (const auto& c : cases) {
        const int count = static_cast<int>(c.entries.count("\r\n"));
        const QString path = Write(
            "case.lst", "[IP List]\r\nCount=" + QByteArray::number(count) + "\r\n" + c.entries);
        const LoadedCustomList loaded = ReadCustomList(path);
        EXPECT_EQ(loaded.count, count) << c.name;
        EXPECT_EQ(loaded.addresses, c.addresses) << c.name;
        EXPECT_EQ(loaded.skipped, c.skipped) << c.name;
        EXPECT_EQ(loaded.message.isEmpty(), c.skipped == 0) << c.name;
        if (c.skipped > 0) {
            EXPECT_TRUE(loaded.message.startsWith(QString::number(c.skipped) +
                                                  (c.skipped == 1 ? " entry" : " entries")) &&
                        loaded.message.contains(path))
                << loaded.message.toStdString();
        }
    }
}

// The bound counts the bytes read: a device reports size 0.
TEST_F(CustomListFile, OversizedListIsRefusedWithAMessage) {
    const QByteArray list = "[IP List]\r\nCount=1\r\n1=10.0.0.1\r\n;";
    const QByteArray atLimit = list + QByteArray(kListSizeLimit - list.size(), 'x');
    EXPECT_EQ(ReadCustomList(Write("at.lst", atLimit)).addresses, QStringList{"10.0.0.1"});
    for (const QString& path : {Write("over.lst", atLimit + "x"), QStringLiteral("/dev/zero")}) {
        const LoadedCustomList loaded = ReadCustomList(path);
        EXPECT_EQ(loaded.count, 0) << path.toStdString();
        EXPECT_TRUE(loaded.addresses.isEmpty());
        EXPECT_TRUE(loaded.message.contains(path) && loaded.message.contains("16 MiB"))
            << loaded.message.toStdString();
    }
}

TEST_F(CustomListFile, WrittenListReadsBackWithPythonConfigParser) {
    ResultModel rows;
    Fill(rows, {"192.168.1.20", "127.0.0.1", "10.1.2.3"});
    const QString path = PathOf("python.lst");
    ASSERT_TRUE(SaveCustomList(path, rows));

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import configparser, sys\n"
                                 "p = configparser.ConfigParser()\n"
                                 "p.read(sys.argv[1], encoding='utf-8')\n"
                                 "s = p['IP List']\n"
                                 "n = int(s['Count'])\n"
                                 "print(n, *[s[str(i)] for i in "
                                 "range(1, n + 1)])\n"),
                  path});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "3 192.168.1.20 127.0.0.1 10.1.2.3");
}

TEST(CustomListClose, AsksOnlyForAChangedListInListMode) {
    const struct {
        bool listMode;
        int rows;
        int loaded;
        bool asks;
    } cases[] = {
        {true, 3, 0, true},    // built by hand (saved or not)
        {true, 3, 3, false},   // loaded and unchanged
        {true, 2, 3, true},    // a row removed since the load
        {true, 4, 3, true},    // a row added since the load
        {true, 0, 0, false},   // nothing to save
        {false, 3, 0, false},  // range mode
        {true, 3, -1, true},   // loaded from a file with a nonsense count
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShouldAskToSaveList(c.listMode, c.rows, c.loaded), c.asks)
            << c.listMode << " " << c.rows << " " << c.loaded;
    }
}

}  // namespace
}  // namespace vantor::app
