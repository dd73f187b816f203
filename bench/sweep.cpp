// One whole sweep through the scan controller and the result model, with the
// result view attached, as the window runs it. Prints wall time, CPU time,
// rows, replies and peak memory as one line of key=value pairs.
//
//   bench_sweep FIRST LAST THREADS TIMEOUT_MS [dead|live] [view|noview]

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "app/ui/ResultView.h"
#include "settings/Global.h"

namespace {

class QuietControls : public vantor::app::ScanControls {
public:
    QString first;
    QString last;
    bool progressVisible = false;
    QString StartIPText() const override { return first; }
    QString EndIPText() const override { return last; }
    bool IsListMode() const override { return false; }
    QString LocalIP() const override { return QStringLiteral("127.0.0.1"); }
    void ShowScanRunning(bool) override {}
    void ShowError(const QString& text) override {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    void SetStatusText(const QString&) override {}
    void ShowProgress() override { progressVisible = true; }
    void SetProgressPosition(int) override {}
    void AdvanceProgress(int) override {}
    bool IsProgressVisible() const override { return progressVisible; }
    void ScanFinished() override { progressVisible = false; }
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s FIRST LAST THREADS TIMEOUT_MS [dead|live] [view|noview]\n",
                     argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    using vantor::settings::OptionsSetting;
    OptionsSetting.ScanThread = std::atoi(argv[3]);
    OptionsSetting.IPTimeout = std::atoi(argv[4]);
    OptionsSetting.ShowDeadHost = argc <= 5 || std::string(argv[5]) != "live";
    OptionsSetting.OnlyScanIP = true;
    OptionsSetting.ScanPort = false;
    const bool withView = argc <= 6 || std::string(argv[6]) != "noview";

    vantor::app::ResultModel model;
    QuietControls controls;
    controls.first = argv[1];
    controls.last = argv[2];
    vantor::app::ScanController controller(model, controls);
    std::unique_ptr<vantor::app::ResultView> view;
    if (withView) {
        view = std::make_unique<vantor::app::ResultView>(&model);
        view->resize(648, 360);
        view->show();
    }

    QElapsedTimer wall;
    const double cpuBefore = CpuSeconds();
    wall.start();
    // A real event loop, as the window runs: QTest's waiting helpers sleep
    // between event batches and would hide the hand-off's own latency.
    QEventLoop loop;
    QObject::connect(&controller, &vantor::app::ScanController::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    controller.bStartScanClick();
    if (controller.IsRunning()) {
        loop.exec();
    }
    const bool ended = !controller.IsRunning();
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;

    int replied = 0;
    for (int row = 0; row < model.RowCount(); ++row) {
        replied += model.RowMark(row);
    }
    std::printf("wall_s=%.3f cpu_s=%.3f rows=%d replied=%d threads=%d view=%s peak_mb=%.1f%s\n",
                seconds, cpu, model.RowCount(), replied, OptionsSetting.ScanThread.Load(),
                withView ? "yes" : "no", static_cast<double>(PeakKilobytes()) / 1024.0,
                ended ? "" : " (did not end)");
    return ended ? 0 : 1;
}
