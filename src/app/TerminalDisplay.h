#pragma once

// What a scan without a window shows: the controls the scan controller asks
// for, answered from the command line, and a progress bar drawn on a terminal.

#include <QElapsedTimer>
#include <QIODevice>
#include <QString>
#include <functional>

#include "app/ScanController.h"

namespace vantor::app {

// The progress bar's line: "[#####-----]  42%  status", fitted into
// columns - 1 characters so that the terminal never wraps it.
QString ProgressLine(int position, const QString& status, int columns);

// The terminal sequence that takes the bar's line away again.
inline const QByteArray kEraseLine = QByteArrayLiteral("\r\x1b[K");

class TerminalControls : public ScanControls {
public:
    struct Range {
        QString start;
        QString end;
        bool listMode = false;
    };
    using ErrorSink = std::function<void(const QString& text)>;

    // bar: where the progress bar is drawn, or nothing for no bar.
    TerminalControls(Range range, QString localIP, QIODevice* bar, int columns, ErrorSink onError);

    // ScanControls.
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

private:
    void Draw(bool force);
    void Erase();

    Range range_;
    QString localIP_;
    QIODevice* bar_;
    int columns_;
    ErrorSink onError_;

    QString status_;
    bool progressVisible_ = false;
    int position_ = 0;
    // What is on the terminal now, so that an unchanged bar is not redrawn.
    bool drawn_ = false;
    QString drawnLine_;
    QElapsedTimer sinceDraw_;
};

}  // namespace vantor::app
