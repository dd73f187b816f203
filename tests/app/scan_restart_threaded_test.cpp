// A scan's later phases after Stop: a stopped host-information pass leaves a
// newer scan alone, and a stopped port scan still brings the window back.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/ResultModel.h"
#include "app/ScanController.h"
#include "helpers/RecordingControls.h"
#include "settings/Global.h"
#include "support/Lab.h"

using vantor::app::ResultModel;
using vantor::app::ScanController;
using vantor::settings::OptionsSetting;
using vantor::test::RecordingControls;

namespace {

class ScanRestart : public testing::Test {
protected:
    void SetUp() override {
        OptionsSetting.ShowDeadHost = true;
        OptionsSetting.OnlyScanIP = false;
        OptionsSetting.ScanPort = false;
        OptionsSetting.ScanThread = 4;
        OptionsSetting.IPTimeout = 600;
        OptionsSetting.PortTimeout = 100;
    }

    bool WaitForStatus(const QString& text) {
        return QTest::qWaitFor([&] { return controls.status.startsWith(text); }, 10000);
    }
    QStringList InfoCells(const QString& address) const {
        const int row = model.FindResultRow(address);
        QStringList cells;
        for (int column = 1; column <= 4 && row >= 0; ++column) {
            cells << model.GetCell(row, column);
        }
        return cells;
    }

    ResultModel model;
    RecordingControls controls;
    ScanController controller{model, controls};
};

// Stop and Begin Scan at once (a double-click on the swapping buttons) while
// the host-information pass runs. The new sweep waits 600 ms for a silent
// address, long after the stopped pass has ended: that pass must not fill the
// new rows nor end the new scan, which goes through all its phases.
TEST_F(ScanRestart, StoppedPassLeavesTheNewScanAlone) {
    vantor::test::Lab lab;
    const QString silent = QString::fromStdString(vantor::test::Lab::SilentAddress(4));
    controls.listMode = true;
    for (const QString& address : {QString("127.0.0.2"), QString("127.0.0.3"), silent}) {
        model.AddResultRow(address, 0);
    }
    controller.bStartScanClick();
    ASSERT_TRUE(WaitForStatus("Scanning IP Information..."));

    controller.bStopScanClick();
    const qsizetype restart = controls.statusHistory.size();
    QSignalSpy finished(&controller, &ScanController::finished);
    controller.bStartScanClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));

    EXPECT_EQ(
        controls.statusHistory.mid(restart),
        QStringList({"Scanning IP Address...", "Scanning IP Information...", "Scan Finish!"}));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(InfoCells("127.0.0.2"), QStringList({"N/A", "N/A", "N/A", "N/A"}));
    EXPECT_EQ(InfoCells(silent), QStringList({"N/S", "N/S", "N/S", "N/S"}));
}

// Stop at the first port status: the scanner ends early and reports its end,
// and a minimized window comes back as when a port scan ends by itself.
TEST_F(ScanRestart, StopDuringPortScanRestoresTheWindow) {
    OptionsSetting.OnlyScanIP = true;
    OptionsSetting.ScanPort = true;
    OptionsSetting.Port = QStringLiteral("1-5000");
    controls.startIP = "127.0.0.1";
    controls.endIP = "127.0.0.20";
    controller.bStartScanClick();
    ASSERT_TRUE(WaitForStatus("Scanning 127.0.0.1 Port"));
    EXPECT_EQ(controls.restoredCount, 0);

    controller.bStopScanClick();

    EXPECT_TRUE(QTest::qWaitFor([&] { return controls.restoredCount == 1; }, 10000));
    EXPECT_EQ(controls.status, "Scan Finish!");
    EXPECT_FALSE(controller.IsRunning());
}

// The end of a port scan brings back a minimized window only for a scan the
// user started; an auto-refresh round every few minutes must not.
TEST_F(ScanRestart, OnlyAScanTheUserStartedRestoresTheWindow) {
    OptionsSetting.OnlyScanIP = true;
    controls.startIP = controls.endIP = "127.0.0.1";
    const struct {
        bool autoRefresh;
        int restored;
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto& c : cases) {
        controls.restoredCount = 0;
        if (c.autoRefresh) {
            controller.Timer1Timer();
        } else {
            controller.bStartScanClick();
        }
        ASSERT_EQ(controller.IsAutoRefreshScan(), c.autoRefresh);
        controller.PortScanDone();
        EXPECT_EQ(controls.restoredCount, c.restored) << c.autoRefresh;
        controller.bStopScanClick();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.IsRunning(); }, 10000));
    }
}

}  // namespace
