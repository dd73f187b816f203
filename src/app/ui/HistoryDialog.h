#pragma once

// View, "Scan History…": the saved scans, newest first and sortable by every
// column and shown for one site or all; Open shows one in the main window's list (read-only),
// Compare shows the changes of the later of two against the earlier, Delete removes the selected
// scans after asking. Every database access goes through the HistoryBrowser, off the window's
// thread.

#include <QDialog>
#include <QSortFilterProxyModel>
#include <vector>

#include "app/ChangeListModel.h"
#include "app/HistoryListModel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace vantor::app {

class HistoryBrowser;
struct ScanComparison;

inline const QString kHistoryDialogTitle = QStringLiteral("Scan History");

class HistoryDialog : public QDialog {
    Q_OBJECT

public:
    HistoryDialog(HistoryBrowser& browser, QWidget* parent = nullptr);

    // Asks for the list again; it is shown when the answer comes.
    void Refresh();
    void ShowMessage(const QString& text);

signals:
    void openRequested(qint64 id);
    // The scans are gone from the history.
    void scansDeleted(const QList<qint64>& ids);

private:
    void BuildControls();
    void ConnectBrowser();
    [[nodiscard]] std::vector<qint64> SelectedIds() const;
    void Reselect(const std::vector<qint64>& ids);
    void UpdateButtons();
    void ShowList(const std::vector<history::ScanSummary>& scans);
    // The sites of the listed scans to choose from, the one chosen kept.
    void FillSites(const std::vector<history::ScanSummary>& scans);
    void ShowSite(int choice);
    void ShowComparison(const ScanComparison& comparison);
    void OpenSelected();
    void CompareSelected();
    void DeleteSelected();
    void AddNote(const QString& text);

    HistoryBrowser& browser_;
    HistoryListModel list_;
    QSortFilterProxyModel sorted_;
    ChangeListModel changes_;
    QComboBox* siteFilter_ = nullptr;
    QTableView* scanList_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* compareTitle_ = nullptr;
    QTableView* changeList_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* delete_ = nullptr;
    QString note_;  // told with the next list
    QList<qint64> deleting_;
};

}  // namespace vantor::app
