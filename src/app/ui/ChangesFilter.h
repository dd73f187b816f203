#pragma once

// View, "Show Changes Only": the result list shows only the rows marked as
// changed since the last scan (new, gone, a changed name or MAC address).

#include <QObject>
#include <QTableView>

#include "app/ChangeMarks.h"
#include "app/ResultModel.h"

namespace vantor::app {

class ChangesFilter : public QObject {
    Q_OBJECT

public:
    ChangesFilter(QTableView& view, ResultModel& model, const ChangeMarks& marks,
                  QObject* parent = nullptr);

    void SetOn(bool on);
    [[nodiscard]] bool IsOn() const { return on_; }
    // The filter field's text: only rows with it in some cell (any case)
    // show; empty shows every row.
    void SetText(const QString& text);

signals:
    // What the list shows while a filter is on: "Changes only: n of m rows",
    // or "n of m rows" for the filter field alone; empty once both are off.
    void shownRowsChanged(const QString& text);

private:
    // Rows change in bursts while a scan runs: the rows are looked at once
    // per turn of the event loop.
    void Schedule();
    void Apply();
    void TellShownRows(int shown, int total);
    [[nodiscard]] bool MatchesText(int row) const;
    QString text_;
    QString told_;

    QTableView& view_;
    ResultModel& model_;
    const ChangeMarks& marks_;
    bool on_ = false;
    bool scheduled_ = false;
};

}  // namespace vantor::app
