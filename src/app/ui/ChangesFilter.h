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

signals:
    // What the list shows while the filter is on: "Changes only: n of m
    // rows"; empty once it is off.
    void shownRowsChanged(const QString& text);

private:
    // Rows change in bursts while a scan runs: the rows are looked at once
    // per turn of the event loop.
    void Schedule();
    void Apply();
    void TellShownRows(int shown, int total);
    QString told_;

    QTableView& view_;
    ResultModel& model_;
    const ChangeMarks& marks_;
    bool on_ = false;
    bool scheduled_ = false;
};

}  // namespace vantor::app
