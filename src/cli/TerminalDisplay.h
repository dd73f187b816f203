#pragma once

// What a scan without a window shows: the controls the scan controller asks
// for, answered from the command line, and a progress bar drawn on a terminal.

#include <QElapsedTimer>
#include <QIODevice>
#include <QString>
#include <QTimer>
#include <functional>

#include "app/ScanController.h"

namespace vantor::cli {

// The progress bar's line: "[#####-----]  42%  status", fitted into
// columns - 1 terminal columns so that the terminal never wraps it.
QString ProgressLine(int position, const QString& status, int columns);

// The sequence that takes the bar's line away on a terminal that takes escapes.
inline const QByteArray kEraseLine = QByteArrayLiteral("\r\x1b[K");

// The most often the bar is redrawn: a port scan changes its status text for
// every probe.
inline constexpr int kRedrawIntervalMs = 100;

struct ProgressBarOutput {
    QIODevice* device = nullptr;  // nothing: no bar
    int columns = 80;
    // Without escapes a line is taken away by overwriting it with blanks.
    bool escapes = true;
};

class TerminalControls : public app::ScanControls {
public:
    struct Range {
        QString start;
        QString end;
        bool listMode = false;
    };
    using ErrorSink = std::function<void(const QString& text)>;

    TerminalControls(Range range, QString localIP, ProgressBarOutput bar, ErrorSink onError);

    // Runs whenever the status text changes, before it is drawn.
    void SetStatusObserver(std::function<void()> observer) { onStatus_ = std::move(observer); }

    // app::ScanControls.
    [[nodiscard]] QString StartIPText() const override { return range_.start; }
    [[nodiscard]] QString EndIPText() const override { return range_.end; }
    [[nodiscard]] bool IsListMode() const override { return range_.listMode; }
    void ShowScanRunning(bool /*running*/) override {}
    void ShowError(const QString& text) override;
    [[nodiscard]] QString LocalIP() const override { return localIP_; }

    // engine::ScanDisplay.
    void SetStatusText(const QString& text) override;
    void ShowProgress() override;
    void SetProgressPosition(int position) override;
    void AdvanceProgress(int step) override;
    [[nodiscard]] bool IsProgressVisible() const override { return progressVisible_; }
    void ScanFinished() override;

    // Takes the bar away, e.g. before a message.
    void Erase();

private:
    void Draw();
    void Render();

    Range range_;
    QString localIP_;
    ProgressBarOutput bar_;
    ErrorSink onError_;
    std::function<void()> onStatus_;

    QString status_;
    bool progressVisible_ = false;
    int position_ = 0;
    // What is on the terminal now, so that an unchanged bar is not redrawn.
    bool drawn_ = false;
    QString drawnLine_;
    QElapsedTimer sinceDraw_;
    // Draws the latest state once the interval since the last draw has passed.
    QTimer pendingDraw_;
};

}  // namespace vantor::cli
