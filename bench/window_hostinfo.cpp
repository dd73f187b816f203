// The main window while host information runs over a /16 of its own subnet:
// a real scan (bench/window_hostinfo.sh builds the lab), with the list shown.
// While "Scanning IP Information..." shows, a 10 ms timer measures how late
// the event loop answers, and a header click every 500 ms is timed from the
// click to the end of its sort. Prints the worst of each, the pass's length
// and how far the progress bar had come at each second; the scan is stopped
// after 45 s of the pass, a sample long enough to see the window answer.
//
//   bench_window_hostinfo FIRST LAST LOCAL      (inside the lab's namespace)
//
// Goal: every input answered within 100 ms.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ResultView.h"
#include "settings/Global.h"
#include "widgets/RIPEdit.h"

namespace {

using vantor::app::TfrmMain;
using vantor::settings::OptionsSetting;

constexpr int kTickMs = 10;
constexpr int kClickEveryMs = 500;
constexpr qint64 kSampleMs = 45000;

struct Worst {
    qint64 lateness = 0;
    qint64 click = 0;
    int clicks = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FIRST LAST LOCAL\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    vantor::settings::OverrideSettingsFilePath(dir.filePath(QStringLiteral("options.ini")));
    const QString local = QString::fromLatin1(argv[3]);
    TfrmMain window([local] { return local; });
    OptionsSetting.OnlyScanIP = false;
    OptionsSetting.ScanPort = false;
    OptionsSetting.ShowDeadHost = false;
    OptionsSetting.KeepHistory = false;
    window.show();
    QTest::qWait(200);
    window.findChild<vantor::widgets::TRIPEdit*>(QStringLiteral("reStartIP"))
        ->setIPString(QString::fromLatin1(argv[1]));
    window.findChild<vantor::widgets::TRIPEdit*>(QStringLiteral("reEndIP"))
        ->setIPString(QString::fromLatin1(argv[2]));
    auto* status = window.findChild<QLabel*>(QStringLiteral("StatusPanel0"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    auto* list = window.findChild<vantor::app::ResultView*>(QStringLiteral("lvMain"));
    const auto inHostInfo = [status] {
        return status->text() == QStringLiteral("Scanning IP Information...");
    };

    Worst worst;
    QElapsedTimer sinceTick;
    QElapsedTimer pass;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (inHostInfo()) {
            // The first tick of the pass still carries the end of the sweep.
            if (!pass.isValid()) {
                pass.start();
            } else {
                worst.lateness = std::max(worst.lateness, sinceTick.elapsed() - kTickMs);
            }
        }
        sinceTick.restart();
    });
    QTimer click;
    int column = 0;
    QObject::connect(&click, &QTimer::timeout, [&] {
        if (!inHostInfo()) {
            return;
        }
        column = (column + 1) % 3;
        QHeaderView* header = list->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 10, header->height() / 2);
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        worst.click = std::max(worst.click, took.elapsed());
        ++worst.clicks;
    });
    QTimer second;
    QObject::connect(&second, &QTimer::timeout, [&] {
        if (inHostInfo()) {
            std::printf("  %3lld s: bar %s %5d, worst lateness %lld ms, worst click %lld ms\n",
                        pass.isValid() ? pass.elapsed() / 1000 : 0,
                        bar->maximum() == 0 ? "busy" : "at", bar->value(), worst.lateness,
                        worst.click);
            std::fflush(stdout);
            // A sample of the pass is enough to see how the window answers.
            if (pass.isValid() && pass.elapsed() > kSampleMs) {
                window.Controller().bStopScanClick();
            }
        }
    });
    sinceTick.start();
    tick.start(kTickMs);
    click.start(kClickEveryMs);
    second.start(1000);

    QElapsedTimer whole;
    whole.start();
    window.Controller().bStartScanClick();
    if (!QTest::qWaitFor([&] { return !window.Controller().IsRunning(); }, 600000)) {
        std::fprintf(stderr, "the scan did not end\n");
        return 1;
    }
    std::printf("rows %d, scan %.1f s, host information %.1f s\n", window.Results().RowCount(),
                whole.elapsed() / 1000.0, pass.isValid() ? pass.elapsed() / 1000.0 : 0.0);
    std::printf("worst event-loop lateness %lld ms, worst header click %lld ms (%d clicks)%s\n",
                worst.lateness, worst.click, worst.clicks,
                worst.lateness < 100 && worst.click < 100 ? "  (goal met)" : "  (GOAL MISSED)");
    return 0;
}
