#pragma once

// A plain result list and a recording display for host-information tests.

#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "engine/ResultRows.h"
#include "engine/ScanDisplay.h"

namespace vantor::test {

class MemoryRows : public engine::ResultRows {
public:
    struct Row {
        QString address;
        int mark = 0;
        std::array<QString, engine::kColumnCount> cells;
    };

    int AddResultRow(const QString& address, int mark) override;
    int FindResultRow(const QString& address) const override;
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    QString RowAddress(int row) const override { return rows_.at(row).address; }
    int RowMark(int row) const override { return rows_.at(row).mark; }
    void SetRowMark(int row, int mark) override { rows_.at(row).mark = mark; }
    QString GetCell(int row, int column) const override { return rows_.at(row).cells.at(column); }
    void SetCell(int row, int column, const QString& text) override;
    // Kept whole, by address; a second delivery for a row replaces the first
    // and is counted.
    void SetRowEvidence(int row, const engine::DeviceEvidence& given) override {
        evidence.insert(rows_.at(row).address, given);
        ++evidenceDeliveries;
    }
    QMap<QString, engine::DeviceEvidence> evidence;
    int evidenceDeliveries = 0;

    void RemoveRow(int row) { rows_.erase(rows_.begin() + row); }
    // Cells 1..4 of the row with that address.
    QStringList InfoCells(const QString& address) const;
    // Every SetCell in order, as "address|column|text".
    const QStringList& Writes() const { return writes_; }

private:
    std::vector<Row> rows_;
    QStringList writes_;
};

class RecordingDisplay : public engine::ScanDisplay {
public:
    void SetStatusText(const QString& text) override { status = text; }
    void ShowProgress() override {
        visible = true;
        position = 0;
    }
    void SetProgressPosition(int value) override {
        position = value;
        positions.push_back(value);
    }
    void ShowProgressBusy() override { busyAtPosition.push_back(position); }
    void AdvanceProgress(int step) override {
        position += step;
        steps.push_back(step);
    }
    bool IsProgressVisible() const override { return visible; }
    void ScanFinished() override {
        visible = false;
        ++finishedCount;
    }

    QString status;
    bool visible = false;
    int position = 0;
    std::vector<int> steps;
    std::vector<int> positions;
    std::vector<int> busyAtPosition;  // where the bar was when it turned busy
    int finishedCount = 0;
};

}  // namespace vantor::test
