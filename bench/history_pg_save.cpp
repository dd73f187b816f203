// Scan history on a PostgreSQL server beside the same saves into an SQLite
// file, in one run: 65,536-row scans of 192.168.0.0/16 saved in turn through
// the history's own thread, each compared with the one before (baseline read,
// comparison, one transaction with the device inventory's update), then the
// store's growth per scan. history_pg_save.sh starts the server in a private
// network namespace and passes its address.
//
// Goal: a 65,536-row scan saved on the server in under 2 s.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>
#include <cstdio>

#include "LoadAverage.h"
#include "history/Changes.h"
#include "history/Saver.h"

namespace {

using namespace vantor::history;

constexpr int kRows = 65536;
constexpr int kScans = 3;

// 192.168/16: addresses above INTEGER's range on the server.
ScanRecord SlashSixteen(int round) {
    ScanRecord scan;
    scan.startedAt = QDateTime::currentDateTimeUtc();
    scan.endedAt = scan.startedAt.addSecs(2);
    scan.targets = QStringLiteral("192.168.0.0/16");
    scan.targetKey = scan.targets;
    scan.settings = QStringLiteral("{\"threads\":40}");
    scan.source = QStringLiteral("bench");
    scan.hosts.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        SavedHost host;
        host.address = 0xC0A80000u + static_cast<std::uint32_t>(i);
        host.answered = (i + round) % 89 != 0;  // a few hundred come and go
        host.answer = host.answered ? kAnswerEcho : kAnswerNone;
        host.workgroup = QStringLiteral("OFFICE");
        host.hostName = QStringLiteral("pc-%1.office.example").arg(i);
        host.user = QStringLiteral("STAFF%1").arg(i % 40);
        host.mac = QStringLiteral("52-54-00-01-%1-%2")
                       .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                       .toUpper();
        host.hwAddress = host.answered ? host.mac : QString();
        host.ports = QStringLiteral("22,443");
        host.vendor = QStringLiteral("QEMU");
        scan.hosts.push_back(std::move(host));
    }
    return scan;
}

// The server database's size in bytes, through a connection of its own.
qint64 ServerSize(const QString& location) {
    const QUrl url(location);
    qint64 size = -1;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("size"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        QSqlQuery query(db);
        if (db.open() &&
            query.exec(QStringLiteral("SELECT pg_database_size(current_database())")) &&
            query.next()) {
            size = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("size"));
    return size;
}

double SecondsOf(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// One later scan's save taken apart as the history's thread does it, each
// step timed: the baseline read, the inventory's keys read, the comparison,
// the transaction (host rows, inventory update, pruning and commit; the
// server's log tells those apart).
bool Phases(const char* store, const QString& location) {
    Database db(location);
    ScanRecord scan = SlashSixteen(kScans + 1);
    scan.site = db.Site();
    QElapsedTimer timer;
    timer.start();
    Fault fault;
    const auto baseline = db.Baseline(scan.site, scan.targetKey, 0, &fault);
    const double baselineSeconds = SecondsOf(timer);
    timer.restart();
    const bool anyKnown = db.HasDevice(scan.site, QStringLiteral("no such device"), &fault);
    const double keysSeconds = SecondsOf(timer);
    timer.restart();
    const DeviceKeys keys(scan.hosts);
    const ScanChanges changes = Compare(
        baseline ? &*baseline : nullptr, scan,
        [&](const QString& key) { return db.HasDevice(scan.site, key, &fault); }, &keys);
    const double compareSeconds = SecondsOf(timer);
    if (fault || !baseline || anyKnown) {
        std::fprintf(stderr, "%s: no baseline read: %s\n", store, qPrintable(fault.text));
        return false;
    }
    timer.restart();
    fault = db.Save(scan, &changes, &keys);
    const double saveSeconds = SecondsOf(timer);
    if (fault) {
        std::fprintf(stderr, "%s: %s\n", store, qPrintable(fault.text));
        return false;
    }
    std::printf(
        "%-8s steps: baseline %.3f s, device keys %.3f s, compare %.3f s, transaction %.3f s "
        "(load %s)\n",
        store, baselineSeconds, keysSeconds, compareSeconds, saveSeconds,
        qPrintable(vantor::bench::LoadAverage()));
    return true;
}

qint64 FileSize(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// Saves kScans scans in turn; false when one was not saved.
bool SaveRounds(const char* store, const QString& location, const std::function<qint64()>& size) {
    Saver saver(location);
    const qint64 before = size();
    for (int round = 0; round < kScans; ++round) {
        ScanRecord scan = SlashSixteen(round);
        QElapsedTimer timer;
        timer.start();
        const SaveOutcome outcome = saver.Save(std::move(scan)).get();
        const double seconds = SecondsOf(timer);
        if (!outcome.saved) {
            std::fprintf(stderr, "%s: %s\n", store, qPrintable(outcome.message));
            return false;
        }
        std::printf("%-8s save and compare %d rows, %s scan: %.2f s%s (load %s)\n", store, kRows,
                    round == 0 ? "first" : "later", seconds,
                    seconds < 2.0 ? "" : "  (over the 2 s goal)",
                    qPrintable(vantor::bench::LoadAverage()));
    }
    // A save alone: the rows and the inventory's update in one transaction.
    Database db(location);
    ScanRecord scan = SlashSixteen(kScans);
    QElapsedTimer timer;
    timer.start();
    if (const Fault fault = db.Save(scan)) {
        std::fprintf(stderr, "%s: %s\n", store, qPrintable(fault.text));
        return false;
    }
    std::printf("%-8s save alone %d rows: %.2f s (load %s)\n", store, kRows, SecondsOf(timer),
                qPrintable(vantor::bench::LoadAverage()));
    std::printf("%-8s growth per scan: %.1f MB\n", store,
                static_cast<double>(size() - before) / (kScans + 1) / 1e6);
    return Phases(store, location);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s postgresql://user@host:port/dbname\n", argv[0]);
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.db"));
    const bool ok = SaveRounds("sqlite", file, [&] { return FileSize(file); }) &&
                    SaveRounds("server", server, [&] { return ServerSize(server); });
    return ok ? 0 : 1;
}
