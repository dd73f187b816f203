#pragma once

// What changed between two saved scans, one row per host: new, gone, or its
// host name or hardware address changed (with what it was).

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "history/Record.h"

namespace vantor::app {

class ChangeListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int { kColumnChange, kColumnAddress, kColumnName, kColumnHardware, kColumnWas };
    static constexpr int kColumnCountOfChanges = 5;

    using QAbstractTableModel::QAbstractTableModel;

    void SetChanges(const history::ScanChanges& changes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Line {
        QString change;
        std::uint32_t address = 0;
        QString name;
        QString hardware;
        QString was;
    };

    std::vector<Line> lines_;
};

// "2 new, 1 gone, 0 changed", then moved and back devices when there are any.
QString ChangeCounts(const history::ScanChanges& changes);

}  // namespace vantor::app
