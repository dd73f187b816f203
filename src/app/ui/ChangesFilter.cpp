#include "app/ui/ChangesFilter.h"

#include <QTimer>

namespace vantor::app {

ChangesFilter::ChangesFilter(QTableView& view, ResultModel& model, const ChangeMarks& marks,
                             QObject* parent)
    : QObject(parent), view_(view), model_(model), marks_(marks) {
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(&model_, signal, this, &ChangesFilter::Schedule);
    }
    connect(&model_, &QAbstractItemModel::layoutChanged, this, &ChangesFilter::Schedule);
    connect(&model_, &QAbstractItemModel::modelReset, this, &ChangesFilter::Schedule);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &ChangesFilter::Schedule);
}

void ChangesFilter::SetOn(bool on) {
    on_ = on;
    Apply();
}

void ChangesFilter::Schedule() {
    if (!on_ || scheduled_) {
        return;
    }
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        Apply();
    });
}

void ChangesFilter::Apply() {
    const int rows = model_.rowCount();
    for (int row = 0; row < rows; ++row) {
        view_.setRowHidden(row,
                           on_ && marks_.MarksOf(model_.RowAddress(row)) == ChangeMarks::kNone);
    }
}

}  // namespace vantor::app
