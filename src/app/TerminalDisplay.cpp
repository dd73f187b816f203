#include "app/TerminalDisplay.h"

#include <algorithm>

namespace vantor::app {
namespace {

constexpr int kMaxBarCells = 40;
constexpr int kMinColumns = 20;
// A bar that only moved on is redrawn at most this often.
constexpr qint64 kRedrawIntervalMs = 100;
const QString kFinishedText = QStringLiteral("Scan Finish!");

// Terminal columns a character takes: East Asian wide and full-width
// characters (such as the full-width colon of the port-scan status) take two.
int CharacterColumns(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The text cut to fit into columns terminal columns.
QString FitColumns(const QString& text, int columns) {
    QString fitted;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const int width = CharacterColumns(c);
        if (used + width > columns) {
            break;
        }
        used += width;
        fitted += QString::fromUcs4(&c, 1);
    }
    return fitted;
}

}  // namespace

QString ProgressLine(int position, const QString& status, int columns) {
    const int clamped = std::clamp(position, 0, engine::kProgressMax);
    const int usable = std::max(columns, kMinColumns) - 1;
    // "[" bar "] " percent "  " status
    const int cells = std::min(kMaxBarCells, usable - 8);
    const int filled =
        static_cast<int>(static_cast<long long>(clamped) * cells / engine::kProgressMax);
    QString line = QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
                   QString(cells - filled, QLatin1Char('-')) + QStringLiteral("] ") +
                   QStringLiteral("%1%").arg(clamped * 100 / engine::kProgressMax, 3);
    if (!status.isEmpty()) {
        line += QStringLiteral("  ") + status;
    }
    QString fitted = FitColumns(line, usable);
    while (fitted.endsWith(QLatin1Char(' '))) {
        fitted.chop(1);
    }
    return fitted;
}

TerminalControls::TerminalControls(Range range, QString localIP, QIODevice* bar, int columns,
                                   ErrorSink onError)
    : range_(std::move(range)),
      localIP_(std::move(localIP)),
      bar_(bar),
      columns_(columns),
      onError_(std::move(onError)) {}

void TerminalControls::ShowError(const QString& text) {
    Erase();
    if (onError_) {
        onError_(text);
    }
}

void TerminalControls::SetStatusText(const QString& text) {
    status_ = text;
    Draw(true);
}

void TerminalControls::ShowProgress() {
    progressVisible_ = true;
    position_ = 0;
    Draw(true);
}

void TerminalControls::SetProgressPosition(int position) {
    position_ = position;
    Draw(false);
}

void TerminalControls::AdvanceProgress(int step) {
    position_ += step;
    Draw(false);
}

void TerminalControls::ScanFinished() {
    status_ = kFinishedText;
    progressVisible_ = false;
    position_ = 0;
    Erase();
}

void TerminalControls::Draw(bool force) {
    if (bar_ == nullptr || !progressVisible_) {
        return;
    }
    if (!force && drawn_ && sinceDraw_.isValid() && sinceDraw_.elapsed() < kRedrawIntervalMs) {
        return;
    }
    const QString line = ProgressLine(position_, status_, columns_);
    if (drawn_ && line == drawnLine_) {
        return;
    }
    bar_->write(kEraseLine + line.toUtf8());
    drawn_ = true;
    drawnLine_ = line;
    sinceDraw_.start();
}

void TerminalControls::Erase() {
    if (bar_ != nullptr && drawn_) {
        bar_->write(kEraseLine);
    }
    drawn_ = false;
    drawnLine_.clear();
}

}  // namespace vantor::app
