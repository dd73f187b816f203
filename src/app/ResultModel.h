#pragma once

// The result list: one row per scanned address, its cells, sortable by any
// column. While device kinds are identified, a replied row's Kind and Model
// cells follow from the evidence it is given and its vendor and NetBIOS
// cells, whichever arrives last. Main thread only; workers reach it through RunOnMainThread.
//
// Adds arrive in bursts of thousands while a sweep runs. A view that learns
// of every row on its own repaints and relayouts per row, which makes a large
// sweep take seconds. So the rows are stored at once (AddResultRow returns the
// new row's index and every row operation sees the row immediately), but views
// learn of them in batches: rowCount() reports only the rows announced so far,
// and the rows added since are announced by one insert per ~16 ms, or at once
// before anything that changes the shape of the list (sort, removal, reset,
// blanking). Changes to a row not announced yet emit no dataChanged: the view
// reads the row's current data when it is announced.
//
// FindResultRow is a hash lookup from address text to the first row holding it.
// Adds keep the hash current; sorts and removals mark it stale and the next
// lookup rebuilds it in one pass.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

#include "app/RowDecoration.h"
#include "engine/ResultRows.h"

namespace vantor::app {

// Per-column sort directions.
inline constexpr int kSortNone = 0;
inline constexpr int kSortAscending = 1;
inline constexpr int kSortDescending = 2;

// Header image of a column: none, or the index of a small-image-list picture
// (direction - 1).
inline constexpr int kNoHeaderImage = -1;

class ResultModel : public QAbstractTableModel, public engine::ResultRows {
    Q_OBJECT

public:
    // The row's reply mark (int) in column 0; the view maps it to a picture.
    static constexpr int kMarkRole = Qt::UserRole + 1;
    // A column's header image index (int, kNoHeaderImage for none).
    static constexpr int kHeaderImageRole = Qt::UserRole + 2;

    static QString ColumnCaption(int column);
    // Initial width in pixels.
    static int ColumnWidth(int column);

    explicit ResultModel(QObject* parent = nullptr);

    // engine::ResultRows. Reads of a row or column that does not exist give an empty
    // text or mark 0, and writes to one are dropped: a late writer holding a
    // row index from before a removal must not bring the program down.
    int AddResultRow(const QString& address, int mark) override;
    int FindResultRow(const QString& address) const override;
    int RowCount() const override;
    QString RowAddress(int row) const override;
    int RowMark(int row) const override;
    void SetRowMark(int row, int mark) override;
    QString GetCell(int row, int column) const override;
    void SetCell(int row, int column, const QString& text) override;
    void SetRowEvidence(int row, const engine::DeviceEvidence& evidence) override;
    engine::DeviceEvidence RowEvidence(int row) const override;
    // A rescan's evidence takes the place of the row's, rather than joining it.
    void ReplaceRowEvidence(int row, const engine::DeviceEvidence& evidence);

    // The column-header click: picks the column's direction and header image
    // and sorts all rows by it. Equal rows keep their order.
    void SortResultsByColumn(int column);
    // Scan start: sort column 0, no directions, no header images.
    void ResetSortState();
    int SortColumn() const { return sortColumn_; }
    int SortDirection(int column) const;
    int HeaderImage(int column) const;

    void RemoveRow(int row);
    void RemoveAll();
    // Empties the cells and evidence of every row; addresses and marks stay.
    void BlankCells();

    // Data shown over the rows' own (not owned), asked in the order added;
    // the first that has data for a cell and role gives it. Redecorate tells
    // the views that what they show changed.
    void AddDecoration(const RowDecoration* decoration);
    void RemoveDecoration(const RowDecoration* decoration);
    void Redecorate();

    // Whether the user may type a row's label into its Label cell; each
    // label typed is told by labelEdited.
    void SetLabelsEditable(bool editable) { labelsEditable_ = editable; }

    // Announces rows added since the last announcement to the views now.
    void FlushPendingRows();
    int AnnouncedRowCount() const { return announced_; }

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    // The user typed a label into the row of that address.
    void labelEdited(const QString& address, const QString& label);

private:
    // A row's cells and evidence are held apart, made when first written:
    // most rows of a large sweep have neither, and inline they would make
    // every row of a /16 ten times its size.
    struct Row {
        using Cells = std::array<QString, engine::kColumnCount - 1>;
        QString address;
        int mark = engine::kMarkNoReply;
        std::unique_ptr<Cells> cells;
        std::unique_ptr<engine::DeviceEvidence> evidence;

        [[nodiscard]] const QString& Cell(int column) const;
        QString& CellToWrite(int column);
    };

    bool IsRow(int row) const { return row >= 0 && row < static_cast<int>(rows_.size()); }
    static bool IsCellColumn(int column) { return column >= 1 && column < engine::kColumnCount; }
    const QString& CellText(const Row& row, int column) const;
    void EmitRowChanged(int row, int firstColumn, int lastColumn);
    // Derives the row's Kind and Model cells anew.
    void Reidentify(int row);
    void SortRows();
    std::vector<int> SortedOrder() const;
    void ApplyOrder(const std::vector<int>& order);
    void IndexFirstRow(const QString& address, int row) const;
    void RebuildIndex() const;

    std::vector<Row> rows_;
    int announced_ = 0;
    QTimer announceTimer_;

    int sortColumn_ = 0;
    std::array<int, engine::kColumnCount> directions_{};
    std::array<int, engine::kColumnCount> headerImages_{};

    std::vector<const RowDecoration*> decorations_;
    bool labelsEditable_ = false;
    mutable QHash<QString, int> firstRowOf_;
    mutable bool indexStale_ = false;
};

}  // namespace vantor::app
