#pragma once

// The saved scans as the history dialog lists them: start, targets, hosts
// alive, new and gone against the scan's own baseline, whether it was
// stopped, and the site that made it. Sorting goes by kSortRole, which holds numbers and times as
// values, so 9 sorts before 10 and times sort in time order.

#include <QAbstractTableModel>
#include <vector>

#include "history/Record.h"

namespace vantor::app {

class HistoryListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int {
        kColumnStarted,
        kColumnTargets,
        kColumnAlive,
        kColumnNew,
        kColumnGone,
        kColumnStopped,
        kColumnSite,
        kColumnCountOfList
    };
    // The value a column sorts by.
    static constexpr int kSortRole = Qt::UserRole + 20;
    // The scan's id (qint64), in every column.
    static constexpr int kIdRole = Qt::UserRole + 21;

    using QAbstractTableModel::QAbstractTableModel;

    void SetScans(std::vector<history::ScanSummary> scans);
    [[nodiscard]] const history::ScanSummary* ScanAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static QVariant DisplayOf(const history::ScanSummary& scan, int column);
    static QVariant SortValueOf(const history::ScanSummary& scan, int column);

    std::vector<history::ScanSummary> scans_;
};

// A start time as the history lists it: local time, to the second.
QString ListedTime(const QDateTime& time);

}  // namespace vantor::app
