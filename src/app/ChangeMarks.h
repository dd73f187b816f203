#pragma once

// The marks of what changed since the last scan of the same targets, shown
// over the result list: new hosts, gone hosts, and a changed host name or
// MAC address on its cell.

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPalette>
#include <QString>

#include "app/RowDecoration.h"
#include "history/Record.h"

namespace vantor::app {

class ChangeMarks : public RowDecoration {
public:
    enum Mark : int {
        kNone = 0,
        kNew = 1,
        kGone = 2,
        kNameChanged = 4,
        kMacChanged = 8,
        kBack = 16,
        kMoved = 32,
    };
    // The marks of a row (int), in the address column.
    static constexpr int kChangeRole = Qt::UserRole + 10;

    void Clear();
    // Takes the marks of these changes.
    void Take(const history::ScanChanges& changes);
    [[nodiscard]] int MarksOf(const QString& address) const { return marks_.value(address, 0); }
    [[nodiscard]] bool IsEmpty() const { return marks_.isEmpty(); }

    [[nodiscard]] QVariant Decoration(const QString& address, int column, int role) const override;

private:
    QHash<QString, int> marks_;
    QHash<QString, QString> was_;  // what a changed cell held before
    QDateTime since_;
};

// A mark's background and the ink that reads on it, made from a palette.
struct MarkColours {
    QColor background;
    QColor text;
};
// New, gone, or a changed cell (kNameChanged and kMacChanged look alike).
MarkColours ColoursOfMark(ChangeMarks::Mark mark, const QPalette& palette);
// The contrast ratio of two colours as readability guidelines measure it:
// 1 (alike) to 21 (black on white).
double ContrastRatio(const QColor& one, const QColor& other);

// "2 new, 1 gone since 2026-01-02 03:04" (local time), with ", 1 changed"
// before "since" when a host's name or MAC address changed; or nothing to say.
QString ChangeSummary(const history::ScanChanges& changes);

}  // namespace vantor::app
