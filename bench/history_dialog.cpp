// The history dialog: a fresh data folder (XDG_DATA_HOME) filled with 200
// scans of a /24, then View, "Scan History…" in the real window (offscreen)
// timed from the command until the list holds every scan. Then two
// 65,536-row scans of a /16 are added and the older deleted through the
// dialog (its rows deleted, the newer compared again with what is now before
// it), timed until the list is refreshed, with the longest the window's
// event loop went without turning meanwhile.
//
// Between the two, the Device dialog of a host that is in every one of the
// 200 scans is timed from its opening until it shows the history's answer.
//
// Goals: list filled < 0.1 s; Device dialog filled < 0.1 s; the event loop
// never held up for 0.1 s.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "WindowBench.h"
#include "app/HistoryListModel.h"
#include "app/WindowHistory.h"
#include "app/ui/DeviceDialog.h"
#include "app/ui/HistoryDialog.h"
#include "app/ui/MainWindow.h"
#include "history/Location.h"
#include "history/Saver.h"
#include "settings/Global.h"

namespace {

using namespace vantor;
using bench::TimeUntil;
using history::SavedHost;
using history::ScanRecord;

constexpr int kListedScans = 200;
constexpr int kLargeRows = 65536;

ScanRecord MakeScan(const QString& key, const QString& targets, int rows, int round) {
    ScanRecord scan;
    scan.startedAt = QDateTime::currentDateTimeUtc().addSecs(round);
    scan.endedAt = scan.startedAt.addSecs(1);
    scan.targets = targets;
    scan.targetKey = key;
    scan.settings = QStringLiteral("{}");
    scan.source = QStringLiteral("bench");
    scan.hosts.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        SavedHost host;
        host.address = 0x0A000000u + static_cast<std::uint32_t>(i);
        host.answered = (i + round) % 7 != 0;  // hosts come and go between rounds
        host.answer = host.answered ? history::kAnswerEcho : history::kAnswerNone;
        host.workgroup = QStringLiteral("WORKGROUP");
        host.hostName = QStringLiteral("host-%1.lab.example").arg(i);
        host.mac = QStringLiteral("00-16-3E-00-%1-%2")
                       .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg(i & 0xFF, 2, 16, QLatin1Char('0'));
        scan.hosts.push_back(std::move(host));
    }
    return scan;
}

}  // namespace

int main(int argc, char** argv) {
    bench::WindowHome home;
    QApplication app(argc, argv);
    home.UseItsSettings();
    {
        history::Saver saver(history::DefaultDatabasePath());
        QElapsedTimer clock;
        clock.start();
        for (int round = 0; round < kListedScans; ++round) {
            saver.Save(MakeScan(QStringLiteral("small"), QStringLiteral("10.0.0.1-10.0.0.254"), 254,
                                round));
        }
        saver.Post([](history::Database&) {});
        std::printf("filled %d scans of 254 rows in %.2f s\n", kListedScans,
                    static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }

    app::TfrmMain window([] { return QStringLiteral("10.0.0.1"); });
    window.show();
    auto* command = window.findChild<QAction*>(QStringLiteral("aScanHistory"));
    QTableView* list = nullptr;
    const auto rows = [&] { return list != nullptr ? list->model()->rowCount() : 0; };
    const auto [listSeconds, listGap] = TimeUntil(
        [&] {
            command->trigger();
            list = window.findChild<QTableView*>(QStringLiteral("scanList"));
        },
        [&] { return rows() == kListedScans; });
    std::printf("open dialog until %d scans listed: %.4f s%s (longest event-loop wait %.4f s)\n",
                rows(), listSeconds, listSeconds < 0.1 ? "  (goal met)" : "  (GOAL MISSED)",
                listGap);

    bool filled = false;
    const auto [deviceSeconds, deviceGap] = TimeUntil(
        [&] {
            auto* device =
                new app::DeviceDialog(window.Labels(), QStringLiteral("10.0.0.5"), &window);
            device->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(device, &app::DeviceDialog::filled, [&] { filled = true; });
            device->open();
        },
        [&] { return filled; });
    std::printf(
        "open the Device dialog over %d scans until filled: %.4f s%s (longest "
        "event-loop wait %.4f s)\n",
        kListedScans, deviceSeconds, deviceSeconds < 0.1 ? "  (goal met)" : "  (GOAL MISSED)",
        deviceGap);
    if (auto* device = window.findChild<app::DeviceDialog*>()) {
        device->close();
    }

    for (int round = 0; round < 2; ++round) {
        const bool saved =
            window.History()
                .Saver()
                .Save(MakeScan(QStringLiteral("large"), QStringLiteral("10.0.0.0-10.0.255.255"),
                               kLargeRows, round))
                .get()
                .saved;
        if (!saved) {
            std::printf("could not save a large scan\n");
            return 1;
        }
    }
    auto* dialog = window.findChild<app::HistoryDialog*>();
    dialog->Refresh();
    if (!QTest::qWaitFor([&] { return rows() == kListedScans + 2; }, 10000)) {
        std::printf("the large scans were not listed\n");
        return 1;
    }
    // The older large scan: the newer compares with it, and is compared again.
    list->sortByColumn(app::HistoryListModel::kColumnStarted, Qt::AscendingOrder);
    int older = -1;
    for (int row = 0; row < rows() && older < 0; ++row) {
        if (list->model()->index(row, app::HistoryListModel::kColumnAlive).data().toInt() > 254) {
            older = row;
        }
    }
    list->selectionModel()->select(list->model()->index(older, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The confirmation is answered as soon as it shows.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start(1);
    auto* remove = dialog->findChild<QPushButton*>(QStringLiteral("bDeleteScans"));
    const auto [removeSeconds, removeGap] =
        TimeUntil([&] { QTimer::singleShot(0, remove, &QPushButton::click); },
                  [&] { return rows() == kListedScans + 1; });
    std::printf(
        "delete a %d-row scan and recount the next, until listed again: %.3f s (longest "
        "event-loop wait %.4f s%s)\n",
        kLargeRows, removeSeconds, removeGap, removeGap < 0.1 ? ", goal met" : ", GOAL MISSED");
    return 0;
}
