// libFuzzer target: one received datagram, read as a node-status answer into
// a small result list. Any read beyond the datagram is caught by the address
// sanitizer; the checks below catch cells that no answer can produce.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/ResultRows.h"
#include "hostinfo/NodeStatus.h"

namespace {

class Rows : public vantor::engine::ResultRows {
public:
    Rows() {
        AddResultRow(QStringLiteral("10.0.0.1"), 1);
        AddResultRow(QStringLiteral("10.0.0.2"), 1);
    }
    int AddResultRow(const QString& address, int mark) override {
        rows_.push_back({address, mark, {}});
        return RowCount() - 1;
    }
    int FindResultRow(const QString& address) const override {
        for (int i = 0; i < RowCount(); ++i) {
            if (rows_[i].address == address) {
                return i;
            }
        }
        return -1;
    }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    QString RowAddress(int row) const override { return rows_.at(row).address; }
    int RowMark(int row) const override { return rows_.at(row).mark; }
    void SetRowMark(int row, int mark) override { rows_.at(row).mark = mark; }
    QString GetCell(int row, int column) const override { return rows_.at(row).cells[column]; }
    void SetCell(int row, int column, const QString& text) override {
        if (column < vantor::engine::kColumnWorkGroup || column > vantor::engine::kColumnMac) {
            std::abort();
        }
        rows_.at(row).cells[column] = text;
    }

private:
    struct Row {
        QString address;
        int mark;
        QString cells[vantor::engine::kColumnCount];
    };
    std::vector<Row> rows_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    Rows rows;
    vantor::hostinfo::ParseAnswer(rows, datagram, QStringLiteral("10.0.0.1"));

    for (int column = vantor::engine::kColumnWorkGroup; column <= vantor::engine::kColumnUser;
         ++column) {
        const QString name = rows.GetCell(0, column);
        if (!name.isEmpty() && name.size() != 15) {
            std::abort();
        }
        for (const QChar c : name) {
            // Bytes up to 0x20 become blanks; every other byte is kept as read.
            if (c.unicode() < 0x20) {
                std::abort();
            }
        }
    }
    const QString mac = rows.GetCell(0, vantor::engine::kColumnMac);
    if (!mac.isEmpty() && mac.size() != 17) {
        std::abort();
    }
    for (int column = vantor::engine::kColumnWorkGroup; column <= vantor::engine::kColumnMac;
         ++column) {
        if (!rows.GetCell(1, column).isEmpty()) {
            std::abort();
        }
    }
    return 0;
}
