// One host-information pass over a result list of replied rows, as the scan
// runs it after a sweep: node-status queries to the hosts of the local subnet
// (100 ms wait each), reverse lookups for the others, then the filling of
// empty cells. Prints the time to the end of the pass, the time until every
// reverse lookup has written its name, and each row's cells.
//
// bench/hostinfo_pass.sh builds the lab (nmbd peers on namespace hosts) and
// runs this beside nbtscan and nmap over the same hosts.
//
// Usage: bench_hostinfo_pass LOCAL-ADDRESS ROWS-FILE [CELLS-FILE]
//   ROWS-FILE: one "address mark" per line (mark 1 replied, 0 not).
//   CELLS-FILE: written with "address<TAB>workgroup<TAB>name<TAB>user<TAB>mac".

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "app/ResultModel.h"
#include "hostinfo/Nbtstat.h"
#include "settings/Global.h"

namespace {

using namespace vantor;

bool LoadRows(const QString& path, app::ResultModel& rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList words = in.readLine().split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 2) {
            rows.AddResultRow(words[0], words[1].toInt());
        }
    }
    return true;
}

void WriteCells(const QString& path, const app::ResultModel& rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return;
    }
    QTextStream out(&file);
    for (int row = 0; row < rows.RowCount(); ++row) {
        out << rows.RowAddress(row);
        for (int column = engine::kColumnWorkGroup; column <= engine::kColumnMac; ++column) {
            out << '\t' << rows.GetCell(row, column).trimmed();
        }
        out << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s LOCAL-ADDRESS ROWS-FILE [CELLS-FILE]\n", argv[0]);
        return 2;
    }
    app::ResultModel rows;
    if (!LoadRows(args[2], rows)) {
        std::fprintf(stderr, "cannot read %s\n", qUtf8Printable(args[2]));
        return 2;
    }
    settings::OptionsSetting.ScanPort = false;

    hostinfo::TNbt nbt(nullptr, [](const hostinfo::MessageRequest& request) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(request.caption),
                     qUtf8Printable(request.text));
        return hostinfo::MessageAnswer::Cancel;
    });
    nbt.SetListView(&rows);
    nbt.SetLocalIP(args[1]);
    nbt.SetWaitTime(hostinfo::kDefaultWaitTime);
    // Answers arrive through the event loop, as in the program.
    QEventLoop loop;
    bool finished = false;
    nbt.SetOnFinished([&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);

    QElapsedTimer clock;
    clock.start();
    nbt.StartHostInfo();
    loop.exec();
    const qint64 passMs = clock.elapsed();
    const bool lookupsDone = nbt.WaitForHostInfo(std::chrono::minutes(2));
    const qint64 allMs = clock.elapsed();

    int answered = 0;
    int named = 0;
    for (int row = 0; row < rows.RowCount(); ++row) {
        answered += rows.GetCell(row, engine::kColumnMac) != QLatin1String("N/A") &&
                    rows.GetCell(row, engine::kColumnMac) != QLatin1String("N/S");
        named += rows.GetCell(row, engine::kColumnHostName) != QLatin1String("N/A") &&
                 rows.GetCell(row, engine::kColumnHostName) != QLatin1String("N/S");
    }
    std::printf(
        "vantor pass  rows %4d  NetBIOS answers %3d  names %3d  pass %6lld ms  "
        "with lookups %6lld ms%s\n",
        rows.RowCount(), answered, named, static_cast<long long>(passMs),
        static_cast<long long>(allMs), lookupsDone ? "" : "  (lookups unfinished)");
    if (args.size() > 3) {
        WriteCells(args[3], rows);
    }
    return finished ? 0 : 1;
}
