// Scan history: saves 65,536-row scans of one target set through the history's
// own thread, each compared with the one before (baseline read, comparison,
// one transaction with the device inventory's update), and reports the time
// of each save, of a save alone, of listing every saved
// scan, and the database's size per scan. The data folder is a fresh
// XDG_DATA_HOME, so no other history is touched.
//
// Goals: save and compare < 1 s; a save alone < 0.2 s; list < 0.1 s.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "history/Database.h"
#include "history/Location.h"
#include "history/Saver.h"

namespace {

using namespace vantor::history;

constexpr int kRows = 65536;
constexpr int kScans = 5;

ScanRecord MakeScan(int round) {
    ScanRecord scan;
    scan.startedAt = QDateTime::currentDateTimeUtc();
    scan.endedAt = scan.startedAt.addSecs(1);
    scan.targets = QStringLiteral("10.0.0.0/16");
    scan.targetKey = QStringLiteral("bench");
    scan.settings = QStringLiteral("{\"threads\":40}");
    scan.source = QStringLiteral("bench");
    scan.hosts.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        SavedHost host;
        host.address = 0x0A000000u + static_cast<std::uint32_t>(i);
        // A few hundred hosts come and go between rounds.
        host.answered = (i + round) % 97 != 0;
        host.answer = host.answered ? kAnswerEcho : kAnswerNone;
        host.workgroup = QStringLiteral("WORKGROUP");
        host.hostName = QStringLiteral("host-%1.lab.example").arg(i);
        host.user = QStringLiteral("USER%1").arg(i % 50);
        host.mac = QStringLiteral("00-16-3E-00-%1-%2")
                       .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg(i & 0xFF, 2, 16, QLatin1Char('0'));
        host.ports = QStringLiteral("22,80");
        host.hwAddress = host.mac.toUpper();
        scan.hosts.push_back(std::move(host));
    }
    return scan;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString path = DefaultDatabasePath();
    {
        Saver saver(path);
        for (int round = 0; round < kScans; ++round) {
            ScanRecord scan = MakeScan(round);
            QElapsedTimer clock;
            clock.start();
            const SaveOutcome outcome = saver.Save(std::move(scan)).get();
            const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            std::printf("save + compare %d rows: %.3f s (new %zu, gone %zu)%s%s\n", kRows, seconds,
                        outcome.changes.added.size(), outcome.changes.gone.size(),
                        seconds < 1.0 ? "  (goal met)" : "  (GOAL MISSED)",
                        outcome.saved ? "" : "  NOT SAVED");
        }
    }
    Database db(path);
    QElapsedTimer clock;
    {
        // The one transaction alone: rows, inventory update, pruning; the
        // best of a few rounds, which a busy machine disturbs the least.
        std::vector<double> rounds;
        bool allSaved = true;
        for (int round = 0; round < kScans; ++round) {
            ScanRecord scan = MakeScan(kScans + round);
            clock.start();
            allSaved = !db.Save(scan) && allSaved;
            rounds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        }
        std::sort(rounds.begin(), rounds.end());
        std::printf(
            "save alone (rows + device inventory) %d rows: %.3f s median, %.3f s best "
            "of %d%s\n",
            kRows, rounds[rounds.size() / 2], rounds.front(), kScans,
            allSaved ? "" : "  NOT SAVED");
    }
    clock.start();
    Fault fault;
    const auto scans = db.List(&fault);
    std::printf("list %zu scans: %.4f s\n", scans.size(),
                static_cast<double>(clock.nsecsElapsed()) / 1e9);
    const qint64 bytes = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    std::printf("database: %.1f MB for %zu scans, %.1f MB per scan\n", bytes / 1e6, scans.size(),
                bytes / 1e6 / static_cast<double>(scans.size()));
    return 0;
}
