#pragma once

// The result list as the user sees it: a report view of ResultModel with the
// reply-mark pictures, sort pictures in the header, whole-row selection, and
// the list commands of the Edit and View menus. One row is selected by a
// click; Shift and Ctrl select several, for copying them at once.

#include <QIcon>
#include <QPointer>
#include <QTableView>
#include <functional>

#include "app/ResultModel.h"

class QMenu;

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
    // The selected row's index in the model (the current one of several),
    // or -1.
    int SelectedRow() const;
    // Every selected row that is shown, in list order.
    [[nodiscard]] QList<int> SelectedRows() const;
    // Selects one row; -1 selects nothing.
    void SelectResultRow(int row);

public slots:
    // Removes the selected rows and selects the row now at the first one's
    // place, or the new last row when the last one went.
    void RemoveSelected();
    void RemoveAll();
    // Fits every column to its widest cell text and its caption.
    void AutoSizeColumns();
    // The same for some columns only.
    void FitColumns(const QList<int>& columns);
    void SetGridLines(bool on);
    // Whether the row menu offers Rescan This Host now (not while a scan
    // runs or a saved scan is shown); never without this.
    void SetRescanAllowed(std::function<bool()> allowed) { rescanAllowed_ = std::move(allowed); }
    // The Vendor column shows only while hosts are identified beyond NetBIOS.
    void ShowVendorColumn(bool on);
    // The Kind and Model columns show only while device kinds are identified.
    void ShowKindColumns(bool on);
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
    // The row menu's Rescan This Host and Wake Up.
    void rescanRequested(const QString& address);
    void wakeRequested(const QString& hardware, const QString& address);
    // The user asks for the device of the row (its context menu, Enter, or a
    // double click outside the Label cell) while the Label column shows.
    void deviceRequested(int row);

protected:
    // The row's menu: copy the address, MAC, name or the whole row of each
    // selected row; open the row in a browser, over SSH or as a network
    // folder; scan it again; wake it up.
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
    // The texts of the selected rows, one a line; rows with an empty text
    // left out.
    [[nodiscard]] QString SelectedTexts(const std::function<QString(int)>& textOf) const;
    void AddCopyEntries(QMenu* menu);
    void AddHostEntries(QMenu* menu, int row);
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
    std::function<bool()> rescanAllowed_;
};

}  // namespace vantor::app
