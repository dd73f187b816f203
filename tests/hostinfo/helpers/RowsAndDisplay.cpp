#include "RowsAndDisplay.h"

namespace vantor::test {

int MemoryRows::AddResultRow(const QString& address, int mark) {
    rows_.push_back(Row{address, mark, {}});
    rows_.back().cells[engine::kColumnAddress] = address;
    return RowCount() - 1;
}

int MemoryRows::FindResultRow(const QString& address) const {
    for (int i = 0; i < RowCount(); ++i) {
        if (rows_[i].address == address) {
            return i;
        }
    }
    return -1;
}

void MemoryRows::SetCell(int row, int column, const QString& text) {
    rows_.at(row).cells.at(column) = text;
    writes_ << QStringLiteral("%1|%2|%3").arg(rows_.at(row).address).arg(column).arg(text);
}

QStringList MemoryRows::InfoCells(const QString& address) const {
    const int row = FindResultRow(address);
    if (row < 0) {
        return {};
    }
    QStringList cells;
    for (int column = engine::kColumnWorkGroup; column <= engine::kColumnMac; ++column) {
        cells << rows_[row].cells[column];
    }
    return cells;
}

}  // namespace vantor::test
