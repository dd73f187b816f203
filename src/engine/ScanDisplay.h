#pragma once

// What a scan shows while it runs: the status text, the progress bar (0 to
// 10000) and the finished state. The main window implements it; a plain
// command-line run implements it on a terminal. Main thread only.

#include <QString>

namespace vantor::engine {

inline constexpr int kProgressMax = 10000;

class ScanDisplay {
public:
    virtual ~ScanDisplay() = default;

    virtual void SetStatusText(const QString& text) = 0;
    // Shows the progress bar at position 0.
    virtual void ShowProgress() = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void AdvanceProgress(int step) = 0;
    // A wait of unknown length (answers still due): the bar shows that work
    // goes on rather than standing still. The next position ends it.
    virtual void ShowProgressBusy() {}
    [[nodiscard]] virtual bool IsProgressVisible() const = 0;
    // The idle display: "Scan Finish!", progress hidden, the start button shown.
    virtual void ScanFinished() = 0;
};

}  // namespace vantor::engine
