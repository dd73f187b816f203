#pragma once

// A ScanControls that records what a scan shows, for driving the scan
// controller without a window.

#include <QString>
#include <QStringList>
#include <functional>

#include "app/ScanController.h"

namespace vantor::test {

class RecordingControls : public app::ScanControls {
public:
    QString startIP = QStringLiteral("127.0.0.1");
    QString endIP = QStringLiteral("127.0.0.10");
    bool listMode = false;
    QString localIP = QStringLiteral("127.0.0.1");

    QString status;
    QStringList statusHistory;
    bool progressVisible = false;
    int progress = 0;
    bool running = false;
    int finishedCount = 0;
    int restoredCount = 0;
    QStringList errors;
    // Runs after each status text is shown.
    std::function<void(const QString&)> onStatus;

    QString StartIPText() const override { return startIP; }
    QString EndIPText() const override { return endIP; }
    bool IsListMode() const override { return listMode; }
    QString LocalIP() const override { return localIP; }
    void ShowScanRunning(bool on) override { running = on; }
    void ShowError(const QString& text) override { errors << text; }
    void RestoreIfMinimized() override { ++restoredCount; }

    void SetStatusText(const QString& text) override {
        status = text;
        statusHistory << text;
        if (onStatus) {
            onStatus(text);
        }
    }
    void ShowProgress() override {
        progressVisible = true;
        progress = 0;
    }
    void SetProgressPosition(int position) override { progress = position; }
    void AdvanceProgress(int step) override { progress += step; }
    bool IsProgressVisible() const override { return progressVisible; }
    void ScanFinished() override {
        SetStatusText(QStringLiteral("Scan Finish!"));
        progress = 0;
        progressVisible = false;
        running = false;
        ++finishedCount;
    }
};

}  // namespace vantor::test
