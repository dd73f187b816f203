#pragma once

// Rescan This Host: one row's address scanned again as a scan of its own
// (sweep, host information, and the ports if the options say so) by a
// controller of its own over a one-row list, whose row then replaces the
// cells and the reply mark of that address's row in the window's list. It
// is no scan of the window's targets: nothing is saved or compared, and the
// window's status, progress and buttons stay as they are.
//
// Only one scan may run at a time: the window offers a rescan only while it
// is idle, and a scan the window starts abandons a rescan still running
// (its row is then left as the new scan makes it).

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "app/ResultModel.h"
#include "app/ScanController.h"

namespace vantor::app {

class HostRescan : public QObject, private ScanControls {
    Q_OBJECT

public:
    // rows: the window's list; window: its local address and its error box.
    HostRescan(ResultModel& rows, ScanControls& window, QObject* parent = nullptr);
    ~HostRescan() override;

    // false when a rescan is running already.
    bool Start(const QString& address);
    // Stops the running rescan; its row stays as it is.
    void Abandon();
    [[nodiscard]] bool IsRunning() const { return !address_.isEmpty(); }
    [[nodiscard]] ScanController& Controller() { return *controller_; }

signals:
    void runningChanged(bool running);
    // The row of address has its new cells.
    void finished(const QString& address);

private:
    // ScanControls for the one-row scan.
    [[nodiscard]] QString StartIPText() const override { return address_; }
    [[nodiscard]] QString EndIPText() const override { return address_; }
    [[nodiscard]] bool IsListMode() const override { return true; }
    void ShowScanRunning(bool /*running*/) override {}
    void ShowError(const QString& text) override { window_.ShowError(text); }
    [[nodiscard]] QString LocalIP() const override { return window_.LocalIP(); }
    void SetStatusText(const QString& /*text*/) override {}
    void ShowProgress() override { progressShown_ = true; }
    void SetProgressPosition(int /*position*/) override {}
    void AdvanceProgress(int /*step*/) override {}
    [[nodiscard]] bool IsProgressVisible() const override { return progressShown_; }
    void ScanFinished() override;

    void Finish(bool replaceRow);

    ResultModel& rows_;
    ScanControls& window_;
    ResultModel oneRow_;
    std::unique_ptr<ScanController> controller_;
    QString address_;  // empty while idle
    bool progressShown_ = false;
};

}  // namespace vantor::app
