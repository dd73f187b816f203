#include "app/ui/HistoryDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <utility>

#include "app/HistoryBrowser.h"

namespace vantor::app {
namespace {

QTableView* MakeList(QWidget* parent, const char* name) {
    auto* view = new QTableView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(false);
    return view;
}

QPushButton* MakeButton(const QString& text, const char* name, QDialogButtonBox* box) {
    auto* button = box->addButton(text, QDialogButtonBox::ActionRole);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

HistoryDialog::HistoryDialog(HistoryBrowser& browser, QWidget* parent)
    : QDialog(parent), browser_(browser) {
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(kHistoryDialogTitle);
    sorted_.setSourceModel(&list_);
    sorted_.setSortRole(HistoryListModel::kSortRole);
    sorted_.setFilterKeyColumn(HistoryListModel::kColumnSite);
    BuildControls();
    ConnectBrowser();
    resize(640, 460);
}

void HistoryDialog::BuildControls() {
    scanList_ = MakeList(this, "scanList");
    scanList_->setModel(&sorted_);
    scanList_->setSortingEnabled(true);
    scanList_->sortByColumn(HistoryListModel::kColumnStarted, Qt::DescendingOrder);
    scanList_->setColumnWidth(HistoryListModel::kColumnStarted, 140);
    scanList_->setColumnWidth(HistoryListModel::kColumnTargets, 200);
    for (int column : {HistoryListModel::kColumnAlive, HistoryListModel::kColumnNew,
                       HistoryListModel::kColumnGone}) {
        scanList_->setColumnWidth(column, 55);
    }
    siteFilter_ = new QComboBox(this);
    siteFilter_->setObjectName(QStringLiteral("siteFilter"));
    siteFilter_->addItem(QStringLiteral("All sites"));
    auto* siteLabel = new QLabel(QStringLiteral("&Site:"), this);
    siteLabel->setBuddy(siteFilter_);
    connect(siteFilter_, &QComboBox::currentIndexChanged, this, &HistoryDialog::ShowSite);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("historyStatus"));
    status_->setWordWrap(true);
    compareTitle_ = new QLabel(this);
    compareTitle_->setObjectName(QStringLiteral("compareTitle"));
    compareTitle_->setWordWrap(true);
    changeList_ = MakeList(this, "changeList");
    changeList_->setModel(&changes_);
    changeList_->setSelectionMode(QAbstractItemView::SingleSelection);
    compareTitle_->hide();
    changeList_->hide();

    auto* buttons = new QDialogButtonBox(this);
    open_ = MakeButton(QStringLiteral("&Open"), "bOpenScan", buttons);
    open_->setToolTip(QStringLiteral("Show the scan's rows in the main window, read-only"));
    compare_ = MakeButton(QStringLiteral("&Compare"), "bCompareScans", buttons);
    compare_->setToolTip(QStringLiteral("Changes of the later of two scans since the earlier"));
    delete_ = MakeButton(QStringLiteral("&Delete…"), "bDeleteScans", buttons);
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* sites = new QHBoxLayout;
    sites->addWidget(siteLabel);
    sites->addWidget(siteFilter_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sites);
    layout->addWidget(scanList_, 3);
    layout->addWidget(status_);
    layout->addWidget(compareTitle_);
    layout->addWidget(changeList_, 2);
    layout->addWidget(buttons);

    // Enter opens the selected scan, Delete deletes it; Escape closes.
    open_->setDefault(true);
    auto* deleteKey = new QShortcut(QKeySequence::Delete, this);
    connect(deleteKey, &QShortcut::activated, this, &HistoryDialog::DeleteSelected);
    connect(open_, &QPushButton::clicked, this, &HistoryDialog::OpenSelected);
    connect(compare_, &QPushButton::clicked, this, &HistoryDialog::CompareSelected);
    connect(delete_, &QPushButton::clicked, this, &HistoryDialog::DeleteSelected);
    connect(scanList_, &QTableView::doubleClicked, this, &HistoryDialog::OpenSelected);
    connect(scanList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryDialog::UpdateButtons);
    UpdateButtons();
}

void HistoryDialog::ConnectBrowser() {
    connect(&browser_, &HistoryBrowser::listed, this, &HistoryDialog::ShowList);
    connect(&browser_, &HistoryBrowser::compared, this, &HistoryDialog::ShowComparison);
    connect(&browser_, &HistoryBrowser::removed, this, [this](int count) {
        AddNote(count == 1 ? QStringLiteral("1 scan deleted.")
                           : QStringLiteral("%1 scans deleted.").arg(count));
        emit scansDeleted(std::exchange(deleting_, {}));
        Refresh();
    });
    connect(&browser_, &HistoryBrowser::failed, this, &HistoryDialog::ShowMessage);
    // Shown at once, and kept beside the count of the list that follows.
    connect(&browser_, &HistoryBrowser::noticed, this, [this](const QString& text) {
        AddNote(text);
        ShowMessage(note_);
    });
}

void HistoryDialog::AddNote(const QString& text) {
    note_ = note_.isEmpty() ? text : note_ + QLatin1Char(' ') + text;
}

void HistoryDialog::Refresh() {
    browser_.List();
}

void HistoryDialog::ShowMessage(const QString& text) {
    status_->setText(text);
}

std::vector<qint64> HistoryDialog::SelectedIds() const {
    std::vector<qint64> ids;
    for (const QModelIndex& row : scanList_->selectionModel()->selectedRows()) {
        ids.push_back(row.data(HistoryListModel::kIdRole).toLongLong());
    }
    return ids;
}

void HistoryDialog::Reselect(const std::vector<qint64>& ids) {
    QItemSelection selection;
    for (int row = 0; row < sorted_.rowCount(); ++row) {
        const QModelIndex index = sorted_.index(row, 0);
        if (std::find(ids.begin(), ids.end(), index.data(HistoryListModel::kIdRole).toLongLong()) !=
            ids.end()) {
            selection.select(index, index);
        }
    }
    scanList_->selectionModel()->select(
        selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void HistoryDialog::UpdateButtons() {
    const std::size_t selected = SelectedIds().size();
    open_->setEnabled(selected == 1);
    compare_->setEnabled(selected == 2);
    delete_->setEnabled(selected > 0);
}

void HistoryDialog::ShowList(const std::vector<history::ScanSummary>& scans) {
    // A list read again (after a save or a deletion) keeps what was selected.
    const std::vector<qint64> selected = SelectedIds();
    FillSites(scans);
    list_.SetScans(scans);
    Reselect(selected);
    const QString count = scans.empty() ? QStringLiteral("No scan is saved.")
                                        : QStringLiteral("%1 saved scans.").arg(scans.size());
    ShowMessage(note_.isEmpty() ? count : note_ + QLatin1Char(' ') + count);
    note_.clear();
    UpdateButtons();
}

void HistoryDialog::FillSites(const std::vector<history::ScanSummary>& scans) {
    std::set<QString> sites;
    for (const history::ScanSummary& scan : scans) {
        sites.insert(scan.site);
    }
    const QString chosen = siteFilter_->currentIndex() > 0 ? siteFilter_->currentText() : QString();
    const QSignalBlocker quiet(siteFilter_);
    while (siteFilter_->count() > 1) {
        siteFilter_->removeItem(1);
    }
    for (const QString& site : sites) {
        siteFilter_->addItem(site);
    }
    // A site whose scans are all deleted leaves the choice; all sites show.
    const int again = chosen.isNull() ? 0 : siteFilter_->findText(chosen, Qt::MatchExactly);
    siteFilter_->setCurrentIndex(std::max(again, 0));
    ShowSite(siteFilter_->currentIndex());
}

void HistoryDialog::ShowSite(int choice) {
    const QString pattern = choice > 0
                                ? QRegularExpression::anchoredPattern(
                                      QRegularExpression::escape(siteFilter_->itemText(choice)))
                                : QString();
    sorted_.setFilterRegularExpression(pattern);
}

void HistoryDialog::ShowComparison(const ScanComparison& comparison) {
    changes_.SetChanges(comparison.changes);
    compareTitle_->setText(QStringLiteral("Scan of %1 against scan of %2: %3")
                               .arg(ListedTime(comparison.later.startedAt),
                                    ListedTime(comparison.earlier.startedAt),
                                    ChangeCounts(comparison.changes)) +
                           (comparison.earlier.targetKey == comparison.later.targetKey
                                ? QString()
                                : QStringLiteral(" (the two scans cover different addresses)")));
    compareTitle_->show();
    changeList_->show();
}

void HistoryDialog::OpenSelected() {
    const std::vector<qint64> ids = SelectedIds();
    if (ids.size() == 1) {
        emit openRequested(ids.front());
    }
}

void HistoryDialog::CompareSelected() {
    const std::vector<qint64> ids = SelectedIds();
    if (ids.size() == 2) {
        browser_.Compare(ids[0], ids[1]);
    }
}

void HistoryDialog::DeleteSelected() {
    std::vector<qint64> ids = SelectedIds();
    if (ids.empty()) {
        return;
    }
    const QString question =
        ids.size() == 1
            ? QStringLiteral("Delete the selected saved scan and its rows?")
            : QStringLiteral("Delete the %1 selected saved scans and their rows?").arg(ids.size());
    QMessageBox box(QMessageBox::Question, kHistoryDialogTitle, question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        return;
    }
    ShowMessage(QStringLiteral("Deleting…"));
    deleting_ = QList<qint64>(ids.begin(), ids.end());
    browser_.Remove(std::move(ids));
}

}  // namespace vantor::app
