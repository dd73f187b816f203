#include "app/ui/ChangesFilter.h"

#include <QLocale>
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

void ChangesFilter::SetText(const QString& text) {
    text_ = text.trimmed();
    Apply();
}

bool ChangesFilter::MatchesText(int row) const {
    if (text_.isEmpty()) {
        return true;
    }
    for (int column = 0; column < model_.columnCount(); ++column) {
        const QString cell = column == 0 ? model_.RowAddress(row) : model_.GetCell(row, column);
        if (cell.contains(text_, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void ChangesFilter::Schedule() {
    if ((!on_ && text_.isEmpty()) || scheduled_) {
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
    int shown = 0;
    for (int row = 0; row < rows; ++row) {
        const bool hidden = (on_ && marks_.MarksOf(model_.RowAddress(row)) == ChangeMarks::kNone) ||
                            !MatchesText(row);
        view_.setRowHidden(row, hidden);
        shown += hidden ? 0 : 1;
    }
    TellShownRows(shown, rows);
}

void ChangesFilter::TellShownRows(int shown, int total) {
    // A list that seems to have lost rows must say why.
    const QString counts =
        QStringLiteral("%1 of %2 rows").arg(QLocale().toString(shown), QLocale().toString(total));
    const QString text = on_                ? QStringLiteral("Changes only: ") + counts
                         : !text_.isEmpty() ? counts
                                            : QString();
    if (text != told_) {
        told_ = text;
        emit shownRowsChanged(text);
    }
}

}  // namespace vantor::app
