#pragma once

// The rows a command-line run writes: the answering ones (all with --dead),
// by address, their cells cleaned for where they go.

#include <vector>

#include "engine/ResultRows.h"

namespace vantor::cli {

enum class CellCleaning {
    // Files and pipes: no NUL (CSV and JSON readers stop at one).
    DropNul,
    // A terminal: no control characters at all.
    ForTerminal,
};

// A read-only view over the scan's rows; its write operations do nothing.
class OutputRows : public engine::ResultRows {
public:
    OutputRows(const engine::ResultRows& rows, bool withDeadHosts, CellCleaning cleaning);

    int RowCount() const override { return static_cast<int>(order_.size()); }
    QString RowAddress(int row) const override;
    int RowMark(int row) const override;
    QString GetCell(int row, int column) const override;
    int FindResultRow(const QString& address) const override;
    // The evidence the scan's list keeps, its texts cleaned as the cells are.
    engine::DeviceEvidence RowEvidence(int row) const override;

    int AddResultRow(const QString& /*address*/, int /*mark*/) override { return -1; }
    void SetRowMark(int /*row*/, int /*mark*/) override {}
    void SetCell(int /*row*/, int /*column*/, const QString& /*text*/) override {}
    // The scan's own list takes the evidence (and derives Kind and Model);
    // this view only reads it.
    void SetRowEvidence(int /*row*/, const engine::DeviceEvidence& /*evidence*/) override {}

    // Rows that replied to the echo or answered ARP.
    [[nodiscard]] int RepliedCount() const;

private:
    QString Clean(const QString& text) const;

    const engine::ResultRows& rows_;
    CellCleaning cleaning_;
    std::vector<int> order_;  // indexes into rows_
};

}  // namespace vantor::cli
