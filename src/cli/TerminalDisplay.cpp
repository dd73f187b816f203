#include "cli/TerminalDisplay.h"

#include <algorithm>

#include "cli/TerminalText.h"

namespace vantor::cli {
namespace {

constexpr int kMaxBarCells = 40;
constexpr int kMinColumns = 20;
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

int TextColumns(const QString& text) {
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        used += CharacterColumns(c);
    }
    return used;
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
        line += QStringLiteral("  ") + TerminalSafe(status);
    }
    QString fitted = FitColumns(line, usable);
    while (fitted.endsWith(QLatin1Char(' '))) {
        fitted.chop(1);
    }
    return fitted;
}

TerminalControls::TerminalControls(Range range, QString localIP, ProgressBarOutput bar,
                                   ErrorSink onError)
    : range_(std::move(range)),
      localIP_(std::move(localIP)),
      bar_(bar),
      onError_(std::move(onError)) {
    pendingDraw_.setSingleShot(true);
    pendingDraw_.callOnTimeout([this] { Render(); });
}

void TerminalControls::ShowError(const QString& text) {
    Erase();
    if (onError_) {
        onError_(text);
    }
}

void TerminalControls::SetStatusText(const QString& text) {
    status_ = text;
    if (onStatus_) {
        onStatus_();
    }
    Draw();
}

void TerminalControls::ShowProgress() {
    progressVisible_ = true;
    position_ = 0;
    Draw();
}

void TerminalControls::SetProgressPosition(int position) {
    position_ = position;
    Draw();
}

void TerminalControls::AdvanceProgress(int step) {
    position_ += step;
    Draw();
}

void TerminalControls::ScanFinished() {
    status_ = kFinishedText;
    progressVisible_ = false;
    position_ = 0;
    Erase();
}

void TerminalControls::Draw() {
    if (bar_.device == nullptr || !progressVisible_ || pendingDraw_.isActive()) {
        return;
    }
    const qint64 since = sinceDraw_.isValid() ? sinceDraw_.elapsed() : kRedrawIntervalMs;
    if (since < kRedrawIntervalMs) {
        pendingDraw_.start(static_cast<int>(kRedrawIntervalMs - since));
        return;
    }
    Render();
}

void TerminalControls::Render() {
    if (bar_.device == nullptr || !progressVisible_) {
        return;
    }
    const QString line = ProgressLine(position_, status_, bar_.columns);
    if (drawn_ && line == drawnLine_) {
        return;
    }
    QByteArray frame;
    if (bar_.escapes) {
        frame = kEraseLine + line.toUtf8();
    } else {
        const int blanks = drawn_ ? std::max(0, TextColumns(drawnLine_) - TextColumns(line)) : 0;
        frame = '\r' + line.toUtf8() + QByteArray(blanks, ' ');
    }
    bar_.device->write(frame);
    drawn_ = true;
    drawnLine_ = line;
    sinceDraw_.start();
}

void TerminalControls::Erase() {
    pendingDraw_.stop();
    if (bar_.device != nullptr && drawn_) {
        bar_.device->write(bar_.escapes ? kEraseLine
                                        : '\r' + QByteArray(TextColumns(drawnLine_), ' ') + '\r');
    }
    drawn_ = false;
    drawnLine_.clear();
}

}  // namespace vantor::cli
