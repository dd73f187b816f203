// Result list under a full /16 sweep: 65,536 rows arrive in bursts of 256 per
// event-loop turn, each found by address and marked, with the view shown; then
// every row gets a host name, the list is sorted by address and by host name,
// and the columns are fitted. Prints the time of each step and the peak memory.
//
// Goals: adds + marks < 1 s, each sort < 0.5 s, peak < 150 MB.

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/ResultModel.h"
#include "app/ui/ResultView.h"
#include "engine/IpAddress.h"

namespace {

using vantor::app::ResultModel;
using vantor::app::ResultView;

constexpr int kRows = 65536;
constexpr int kBurst = 256;

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Report(const char* step, double seconds, double goal) {
    const char* verdict = goal <= 0 ? "" : (seconds < goal ? "  (goal met)" : "  (GOAL MISSED)");
    std::printf("%-34s %8.3f s%s\n", step, seconds, verdict);
}

// Lets the view lay out and paint what the model announced.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A sweep's replies come back in nearly, not exactly, address order.
QStringList SweepOrder() {
    QStringList addresses;
    addresses.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        addresses << vantor::engine::IntToIP(0x0A000000u + static_cast<quint32>(i));
    }
    QRandomGenerator random(42);
    std::shuffle(addresses.begin(), addresses.end(), random);
    return addresses;
}

double AddAndMark(ResultModel& model, const QStringList& addresses) {
    QElapsedTimer timer;
    timer.start();
    for (int first = 0; first < kRows; first += kBurst) {
        for (int i = first; i < first + kBurst; ++i) {
            model.AddResultRow(addresses[i], vantor::engine::kMarkNoReply);
        }
        for (int i = first; i < first + kBurst; ++i) {
            const int row = model.FindResultRow(addresses[i]);
            if (row < 0) {
                std::fprintf(stderr, "row of %s not found\n", qPrintable(addresses[i]));
                std::exit(1);
            }
            model.SetRowMark(row, vantor::engine::kMarkReplied);
        }
        QCoreApplication::processEvents();
    }
    while (model.rowCount() < kRows) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    Settle();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double FillHostNames(ResultModel& model) {
    QElapsedTimer timer;
    timer.start();
    for (int row = 0; row < kRows; ++row) {
        const QString address = model.RowAddress(row);
        // Mixed case so that the collation's case folding is exercised.
        const QString name = (row % 3 == 0 ? QStringLiteral("PC-%1") : QStringLiteral("pc-%1"))
                                 .arg(qHash(address) % 100000);
        model.SetCell(row, vantor::engine::kColumnHostName, name);
        if (row % kBurst == 0) {
            QCoreApplication::processEvents();
        }
    }
    Settle();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double SortBy(ResultModel& model, int column) {
    QElapsedTimer timer;
    timer.start();
    model.SortResultsByColumn(column);
    Settle();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double FindAll(ResultModel& model, const QStringList& addresses) {
    QElapsedTimer timer;
    timer.start();
    for (const QString& address : addresses) {
        if (model.FindResultRow(address) < 0) {
            std::exit(1);
        }
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double AutoSize(ResultView& view) {
    QElapsedTimer timer;
    timer.start();
    view.AutoSizeColumns();
    Settle();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    ResultModel model;
    ResultView view(&model);
    view.resize(800, 600);
    view.show();
    Settle();

    const QStringList addresses = SweepOrder();
    std::printf("result list, %d rows in bursts of %d, view shown\n", kRows, kBurst);
    Report("adds + finds + marks", AddAndMark(model, addresses), 1.0);
    Report("host name for every row", FillHostNames(model), 0);
    Report("sort by IP Address", SortBy(model, vantor::engine::kColumnAddress), 0.5);
    Report("sort by IP Address, reversed", SortBy(model, vantor::engine::kColumnAddress), 0.5);
    Report("find every row after the sort", FindAll(model, addresses), 0);
    Report("sort by Host Name", SortBy(model, vantor::engine::kColumnHostName), 0.5);
    Report("auto size columns", AutoSize(view), 0);
    const double peak = PeakMegabytes();
    std::printf("%-34s %8.1f MB%s\n", "peak memory", peak,
                peak < 150 ? "  (goal met)" : "  (GOAL MISSED)");
    return 0;
}
