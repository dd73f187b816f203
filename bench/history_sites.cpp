// The history dialog over many sites: a fresh data folder (XDG_DATA_HOME)
// filled with 10,000 small scans from 20 sites (five target sets each), then
// View, "Scan History…" in the real window (offscreen) timed from the command
// until the list holds every scan, and one site chosen in the site filter
// timed until the list shows that site's scans alone.
//
// With a postgresql:// address as its argument the window's history is that
// server's (history_pg_save.sh starts one), filled by the same saves unless
// it already holds the scans: a second run times the listing alone.
//
// Goal: the 10,000 scans listed < 0.2 s, from a file and from a server.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "LoadAverage.h"
#include "WindowBench.h"
#include "app/ui/HistoryDialog.h"
#include "app/ui/MainWindow.h"
#include "history/Database.h"
#include "history/Dialect.h"
#include "history/Location.h"
#include "settings/Global.h"

namespace {

using namespace vantor;

constexpr int kScans = 10000;
constexpr int kSites = 20;
constexpr int kTargetSets = 5;

history::ScanRecord SmallScan(int round) {
    history::ScanRecord scan;
    scan.startedAt = QDateTime::currentDateTimeUtc().addSecs(round);
    scan.endedAt = scan.startedAt.addSecs(1);
    const int set = (round / kSites) % kTargetSets;
    scan.targets = QStringLiteral("10.%1.0.1-10.%1.0.4").arg(set);
    scan.targetKey = scan.targets;
    scan.settings = QStringLiteral("{}");
    scan.source = QStringLiteral("bench");
    scan.site = QStringLiteral("site-%1").arg(round % kSites, 2, 10, QLatin1Char('0'));
    for (std::uint32_t i = 1; i <= 4; ++i) {
        history::SavedHost host;
        host.address = (10u << 24) + (static_cast<std::uint32_t>(set) << 16) + i;
        host.answered = (static_cast<int>(i) + round) % 3 != 0;
        host.answer = host.answered ? history::kAnswerEcho : history::kAnswerNone;
        scan.hosts.push_back(host);
    }
    return scan;
}

// Saves the scans unless the store holds some already; false when one was
// not saved.
bool Fill(const QString& location, const char* store) {
    history::Database db(location);
    history::Fault fault;
    const std::size_t there = db.List(&fault).size();
    if (fault) {
        std::printf("%s: could not list: %s\n", store, qPrintable(fault.text));
        return false;
    }
    if (there > 0) {
        std::printf("%s: %zu scans there already, not filled again\n", store, there);
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < kScans; ++round) {
        history::ScanRecord scan = SmallScan(round);
        if (const history::Fault saveFault = db.Save(scan)) {
            std::printf("could not save: %s\n", qPrintable(saveFault.text));
            return false;
        }
    }
    std::printf("%s: filled %d scans of %d sites in %.2f s\n", store, kScans, kSites,
                static_cast<double>(clock.nsecsElapsed()) / 1e9);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::WindowHome home;
    QApplication app(argc, argv);
    home.UseItsSettings();
    // The window reads its options from the file when it starts.
    settings::OptionsSetting.HistoryDatabase =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    settings::LoadSaveOptions(false, nullptr);
    const QString location = history::DatabaseLocation(settings::OptionsSetting.HistoryDatabase);
    const char* store = history::IsServerLocation(location) ? "server" : "file";
    if (!Fill(location, store)) {
        return 1;
    }
    {
        // The store's share of the listing: the read alone, on a connection
        // already open.
        history::Database db(location);
        history::Fault fault;
        db.List(&fault, QStringLiteral("site-00"));
        QElapsedTimer clock;
        clock.start();
        const std::size_t listed = db.List(&fault).size();
        std::printf("%s: %zu scans read from the store in %.4f s (load %s)\n", store, listed,
                    static_cast<double>(clock.nsecsElapsed()) / 1e9,
                    qPrintable(bench::LoadAverage()));
    }

    app::TfrmMain window([] { return QStringLiteral("10.0.0.1"); });
    window.show();
    auto* command = window.findChild<QAction*>(QStringLiteral("aScanHistory"));
    QTableView* list = nullptr;
    const auto rows = [&] { return list != nullptr ? list->model()->rowCount() : 0; };
    const double listSeconds =
        bench::TimeUntil(
            [&] {
                command->trigger();
                list = window.findChild<QTableView*>(QStringLiteral("scanList"));
            },
            [&] { return rows() == kScans; })
            .first;
    std::printf("%s: open dialog until %d scans of %d sites listed: %.4f s%s (load %s)\n", store,
                rows(), kSites, listSeconds, listSeconds < 0.2 ? "  (goal met)" : "  (GOAL MISSED)",
                qPrintable(bench::LoadAverage()));

    auto* filter = window.findChild<app::HistoryDialog*>()->findChild<QComboBox*>(
        QStringLiteral("siteFilter"));
    const double filterSeconds =
        bench::TimeUntil(
            [&] { filter->setCurrentIndex(filter->findText(QStringLiteral("site-07"))); },
            [&] { return rows() == kScans / kSites; })
            .first;
    std::printf("%s: choose one site until its %d scans are listed: %.4f s (load %s)\n", store,
                rows(), filterSeconds, qPrintable(bench::LoadAverage()));
    return 0;
}
