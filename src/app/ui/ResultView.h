#pragma once

// The result list as the user sees it: a report view of ResultModel with the
// reply-mark pictures, sort pictures in the header, whole-row single selection,
// and the list commands of the Edit and View menus.

#include <QIcon>
#include <QPointer>
#include <QTableView>

#include "app/ResultModel.h"

namespace vantor::app {

class ResultView : public QTableView {
    Q_OBJECT

public:
    // The model stays owned by whoever made it. Once it is gone the view shows
    // nothing and its commands do nothing.
    explicit ResultView(ResultModel* model, QWidget* parent = nullptr);

    // The small image list: 0 an address without reply (also the ascending
    // header picture), 1 an address that replied (also the descending one),
    // 2 an address that answered ARP only.
    static QIcon Picture(int index);
    // What a row's picture means, for its tooltip and for screen readers.
    static QString PictureText(int mark);

    ResultModel* Results() const { return results_; }
    bool HasSelection() const;
    // The widths of the columns not hidden, together.
    [[nodiscard]] int ShownColumnsWidth() const;
    // The selected row's index in the model, or -1.
    int SelectedRow() const;
    // Selects one row; -1 selects nothing.
    void SelectResultRow(int row);

public slots:
    // Removes the selected row and selects the row now at its place, or the new
    // last row when the last one went.
    void RemoveSelected();
    void RemoveAll();
    // Fits every column to its widest cell text and its caption.
    void AutoSizeColumns();
    // The same for some columns only.
    void FitColumns(const QList<int>& columns);
    void SetGridLines(bool on);
    // The Vendor column shows only while hosts are identified beyond NetBIOS.
    void ShowVendorColumn(bool on);
    // The Label column shows, and takes typed labels (F2, or a double click
    // on the cell), only while a scan history is kept.
    void ShowLabelColumn(bool on);
    // Opens the selected host's network folder (smb://address/) in the desktop's
    // file manager. Nothing happens when the address is no usable host name;
    // openFailed tells when the desktop cannot open it.
    void OpenSelectedHost();

signals:
    // Something the user asked to open could not be opened, and why.
    void openFailed(const QString& message);
    // Whether a row is selected; drives enabling of remove and open.
    void SelectionStateChanged(bool hasSelection);
    // The user asks for the device of the row (its context menu, Enter, or a
    // double click outside the Label cell) while the Label column shows.
    void deviceRequested(int row);

protected:
    // The row's menu: copy its address, MAC, name or the whole row; open it
    // in a browser, over SSH or as a network folder.
    void contextMenuEvent(QContextMenuEvent* event) override;
    // F2 edits the row's label whichever cell is current; a double click
    // outside the Label cell asks for the device instead.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateSelectionState();
    [[nodiscard]] bool HasOpenPort(int row, const QString& port) const;
    // The row's cells as the list shows them, joined by tabs.
    [[nodiscard]] QString RowAsText(int row) const;
    void OpenInBrowser(int row);
    void OpenSsh(int row);
    void OpenUrl(const QUrl& url);
    // Widths for the view's font: the design's, or more where a caption or a
    // typical cell needs it.
    void ApplyDefaultWidths();
    [[nodiscard]] int DefaultColumnWidth(int column) const;
    // The caption with room for the sort picture.
    [[nodiscard]] int HeaderWidth(int column) const;
    // Rows whose text in the column is the widest or within a pixel of it.
    QList<int> WidestCellRows(int column) const;

    QPointer<ResultModel> results_;
    bool hadSelection_ = false;
};

}  // namespace vantor::app
