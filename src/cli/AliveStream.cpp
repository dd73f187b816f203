#include "cli/AliveStream.h"

namespace vantor::cli {

AliveStream::AliveStream(app::ResultModel& rows, LineSink sink)
    : rows_(rows), sink_(std::move(sink)) {
    // A row is announced with its mark, or marked once it is announced.
    connect(&rows_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { Check(first, last); });
    connect(&rows_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                Check(topLeft.row(), bottomRight.row());
            });
}

void AliveStream::CatchUp() {
    Check(0, rows_.RowCount() - 1);
}

void AliveStream::Check(int first, int last) {
    for (int row = first; row <= last; ++row) {
        if (rows_.RowMark(row) != engine::kMarkReplied) {
            continue;
        }
        const QString address = rows_.RowAddress(row);
        if (!written_.contains(address)) {
            written_.insert(address);
            sink_(address.toLatin1() + '\n');
        }
    }
}

}  // namespace vantor::cli
