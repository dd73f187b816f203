#pragma once

// What the benchmarks of the window share: the offscreen platform unless one
// is named, a data folder (XDG_DATA_HOME) and settings file of their own, and
// a clock that lets the event loop turn.

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "settings/Global.h"

namespace vantor::bench {

class WindowHome {
public:
    WindowHome() {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
    }
    // Once the application exists.
    void UseItsSettings() const {
        settings::OverrideSettingsFilePath(dir_.filePath(QStringLiteral("options.ini")));
    }

private:
    QTemporaryDir dir_;
};

// Waits for done() while the event loop turns; returns the seconds taken and
// the longest the loop went without running a 1 ms timer.
inline std::pair<double, double> TimeUntil(const std::function<void()>& start,
                                           const std::function<bool()>& done) {
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    ticker.start(1);
    clock.start();
    sinceTick.start();
    start();
    const bool finished = QTest::qWaitFor(done, 60000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
    if (!finished) {
        std::printf("  (did not finish within 60 s)\n");
    }
    return {seconds, static_cast<double>(longestGap) / 1e9};
}

}  // namespace vantor::bench
