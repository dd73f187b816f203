#include "ResultView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "app/DeviceLabels.h"
#include "app/ResultModel.h"
#include "engine/CellTexts.h"
#include "engine/IpAddress.h"
#include "history/Devices.h"

namespace vantor::app {
namespace {

constexpr int kPictureSize = 16;
// Margins around the picture and the text of an address cell, and the grid line.
constexpr int kAddressCellPadding = 16;
// Margins around a header's caption and its sort picture.
constexpr int kHeaderPadding = 16;

// What a column typically shows at its widest, for its default width.
QString TypicalWidestText(int column) {
    switch (column) {
        case engine::kColumnAddress:
            return QStringLiteral("255.255.255.255");
        case engine::kColumnWorkGroup:
            return QStringLiteral("WORKGROUP");
        case engine::kColumnHostName:
            return QStringLiteral("DESKTOP-7QK3M2A");
        case engine::kColumnUser:
            return QStringLiteral("ADMINISTRATOR");
        case engine::kColumnMac:
            return QStringLiteral("00-00-00-00-00-00");
        case engine::kColumnPort:
            return QStringLiteral("21,22,80,443");
        case engine::kColumnVendor:
            return QStringLiteral("Locally administered");
        case engine::kColumnLabel:
            return QStringLiteral("Printer, 2nd floor");
        case engine::kColumnKind:
            return QStringLiteral("TV or media player");
        case engine::kColumnModel:
            return QStringLiteral("HL-L2350DW series");
        default:
            return {};
    }
}

QIcon PaintPicture(int mark) {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(2.5, 2.5, 11, 11);
    if (mark == engine::kMarkArpOnly) {
        // A ring rather than a disc, so that it differs by shape, not by colour alone.
        painter.setPen(QPen(QColor(0xb0, 0x6a, 0x00), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    } else if (mark == engine::kMarkReplied) {
        painter.setPen(QPen(QColor(0x1e, 0x7b, 0x34), 1));
        painter.setBrush(QColor(0x3c, 0xb3, 0x4f));
        painter.drawEllipse(disc);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 150));
        painter.drawEllipse(QRectF(5, 4.5, 4, 3));
    } else {
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.5));
        painter.setBrush(QColor(0xe6, 0xe6, 0xe6));
        painter.drawEllipse(disc);
    }
    return QIcon(pixmap);
}

// What the texts for a missing value mean; empty for any other text.
QString MissingValueMeaning(const QString& cell) {
    if (cell == engine::kNotAvailableText) {
        return QStringLiteral("N/A: the host answered, but told nothing of this");
    }
    if (cell == engine::kNoReplyText) {
        return QStringLiteral("N/S: not asked, since the address did not reply");
    }
    if (cell == engine::kNoNameText) {
        return QStringLiteral("The name server knows no name for this address");
    }
    return {};
}

// Gives the model's picture indexes their pictures; the model itself stays free
// of anything graphical so it runs without a GUI.
class PictureProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const bool picture = role == Qt::DecorationRole || role == Qt::ToolTipRole ||
                             role == Qt::AccessibleDescriptionRole;
        if (picture && index.column() == engine::kColumnAddress) {
            const QVariant mark = QIdentityProxyModel::data(index, ResultModel::kMarkRole);
            if (!mark.isValid()) {
                return {};
            }
            if (role == Qt::DecorationRole) {
                return ResultView::Picture(mark.toInt());
            }
            // The row's own text (what changed since the last scan) follows
            // the picture's rather than being hidden by it.
            const QString own = QIdentityProxyModel::data(index, role).toString();
            const QString picture = ResultView::PictureText(mark.toInt());
            return own.isEmpty() ? picture : picture + QStringLiteral("; ") + own;
        }
        if (role == Qt::FontRole &&
            QIdentityProxyModel::data(index, DeviceLabels::kUnknownDeviceRole).toBool()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::ToolTipRole) {
            const QString meaning = MissingValueMeaning(
                QIdentityProxyModel::data(index, Qt::DisplayRole).toString().trimmed());
            const QString own = QIdentityProxyModel::data(index, role).toString();
            if (!meaning.isEmpty()) {
                return own.isEmpty() ? meaning : meaning + QStringLiteral("; ") + own;
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role == Qt::DecorationRole && orientation == Qt::Horizontal) {
            const int image =
                QIdentityProxyModel::headerData(section, orientation, ResultModel::kHeaderImageRole)
                    .toInt();
            return image == kNoHeaderImage ? QVariant() : QVariant(ResultView::Picture(image));
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

}  // namespace

QIcon ResultView::Picture(int index) {
    static const QIcon noReply = PaintPicture(engine::kMarkNoReply);
    static const QIcon replied = PaintPicture(engine::kMarkReplied);
    static const QIcon arpOnly = PaintPicture(engine::kMarkArpOnly);
    if (index == engine::kMarkArpOnly) {
        return arpOnly;
    }
    return index == engine::kMarkReplied ? replied : noReply;
}

QString ResultView::PictureText(int mark) {
    switch (mark) {
        case engine::kMarkReplied:
            return QStringLiteral("Replied to ping");
        case engine::kMarkArpOnly:
            return QStringLiteral("Answers ARP only");
        default:
            return QStringLiteral("No reply");
    }
}

void ResultView::ShowVendorColumn(bool on) {
    setColumnHidden(engine::kColumnVendor, !on);
}

void ResultView::ShowKindColumns(bool on) {
    setColumnHidden(engine::kColumnKind, !on);
    setColumnHidden(engine::kColumnModel, !on);
}

void ResultView::ShowLabelColumn(bool on) {
    setColumnHidden(engine::kColumnLabel, !on);
    if (results_) {
        results_->SetLabelsEditable(on);
    }
}

bool ResultView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (!index.isValid() || isColumnHidden(engine::kColumnLabel)) {
        return QTableView::edit(index, trigger, event);
    }
    if (trigger == EditKeyPressed) {
        return QTableView::edit(index.siblingAtColumn(engine::kColumnLabel), trigger, event);
    }
    if (trigger == DoubleClicked && index.column() != engine::kColumnLabel) {
        emit deviceRequested(index.row());
        return false;
    }
    return QTableView::edit(index, trigger, event);
}

void ResultView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && state() != EditingState && !isColumnHidden(engine::kColumnLabel) &&
        SelectedRow() >= 0) {
        emit deviceRequested(SelectedRow());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

ResultView::ResultView(ResultModel* model, QWidget* parent) : QTableView(parent), results_(model) {
    auto* pictures = new PictureProxy(this);
    pictures->setSourceModel(model);
    setModel(pictures);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the Label cell takes typing, and only while it shows (the model
    // says which cells are editable).
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setIconSize(QSize(kPictureSize, kPictureSize));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // Uniform row heights keep layout work independent of the row count.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    const int rowHeight = std::max(fontMetrics().height() + 4, kPictureSize + 2);
    rows->setMinimumSectionSize(rowHeight);
    rows->setDefaultSectionSize(rowHeight);

    QHeaderView* columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setSectionsClickable(true);
    columns->setStretchLastSection(false);
    ApplyDefaultWidths();
    // The user's name for a device reads best beside the name it gives itself.
    columns->moveSection(columns->visualIndex(engine::kColumnLabel),
                         columns->visualIndex(engine::kColumnHostName) + 1);
    setColumnHidden(engine::kColumnLabel, true);
    // The arrow keys move between rows; Tab goes on to the next control
    // rather than from cell to cell.
    setTabKeyNavigation(false);
    connect(columns, &QHeaderView::sectionClicked, model, &ResultModel::SortResultsByColumn);

    // A reset clears the selection without selectionChanged; removal and
    // relayout can drop it too.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResultView::UpdateSelectionState);
    connect(pictures, &QAbstractItemModel::modelReset, this, &ResultView::UpdateSelectionState);
    connect(pictures, &QAbstractItemModel::rowsRemoved, this, &ResultView::UpdateSelectionState);
    connect(pictures, &QAbstractItemModel::layoutChanged, this, &ResultView::UpdateSelectionState);
}

bool ResultView::HasSelection() const {
    return SelectedRow() >= 0;
}

int ResultView::SelectedRow() const {
    const QList<int> selected = SelectedRows();
    const int current = currentIndex().row();
    if (selected.contains(current)) {
        return current;
    }
    return selected.isEmpty() ? -1 : selected.first();
}

QList<int> ResultView::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        // A range selected across rows a filter hides holds them too.
        if (!isRowHidden(index.row())) {
            rows.append(index.row());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ResultView::SelectResultRow(int row) {
    if (row < 0 || row >= model()->rowCount()) {
        selectionModel()->clearSelection();
        UpdateSelectionState();
        return;
    }
    const QModelIndex index = model()->index(row, engine::kColumnAddress);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void ResultView::UpdateSelectionState() {
    const bool has = HasSelection();
    if (has != hadSelection_) {
        hadSelection_ = has;
        emit SelectionStateChanged(has);
    }
}

void ResultView::RemoveSelected() {
    const QList<int> selected = SelectedRows();
    if (selected.isEmpty() || !results_) {
        return;
    }
    results_->FlushPendingRows();
    if (selected.size() == results_->RowCount()) {
        results_->RemoveAll();  // Ctrl+A, Del: one reset, not a removal per row
    } else {
        for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
            results_->RemoveRow(*row);
        }
    }
    const int first = selected.first();
    const int count = results_->RowCount();
    SelectResultRow(first < count ? first : count - 1);
}

void ResultView::RemoveAll() {
    if (results_) {
        results_->RemoveAll();
    }
}

QList<int> ResultView::WidestCellRows(int column) const {
    // Cells repeat a lot ("N/A", a workgroup, a port list), and measuring is
    // the costly part: each distinct text is measured once. Texts within a
    // pixel of the widest all stay candidates: "N/S" and "N/A" can round to
    // the same width while the delegate needs more room for one of them.
    const QFontMetricsF metrics(font());
    QSet<QString> measured;
    QList<std::pair<qreal, int>> widths;
    qreal widest = 0;
    const int count = model()->rowCount();
    for (int row = 0; row < count; ++row) {
        const QString text = column == engine::kColumnAddress ? results_->RowAddress(row)
                                                              : results_->GetCell(row, column);
        if (text.isEmpty() || measured.contains(text)) {
            continue;
        }
        measured.insert(text);
        const qreal width = metrics.horizontalAdvance(text);
        widest = std::max(widest, width);
        widths.append({width, row});
    }
    QList<int> rows;
    for (const auto& [width, row] : widths) {
        if (width >= widest - 1) {
            rows.append(row);
        }
    }
    if (rows.isEmpty()) {
        rows.append(0);
    }
    return rows;
}

int ResultView::HeaderWidth(int column) const {
    // Room for the sort picture too: any column may be sorted by.
    const QFontMetrics metrics(horizontalHeader()->font());
    return metrics.horizontalAdvance(model()->headerData(column, Qt::Horizontal).toString()) +
           kPictureSize + kHeaderPadding;
}

int ResultView::DefaultColumnWidth(int column) const {
    // The design widths hold their texts only in the small font they were
    // drawn for; in the desktop's font the typical widest text and the
    // caption decide.
    int typical = fontMetrics().horizontalAdvance(TypicalWidestText(column)) + kAddressCellPadding;
    if (column == engine::kColumnAddress || column == engine::kColumnKind) {
        typical += kPictureSize;
    }
    return std::max({ResultModel::ColumnWidth(column), typical, HeaderWidth(column)});
}

void ResultView::ApplyDefaultWidths() {
    for (int column = 0; column < model()->columnCount(); ++column) {
        horizontalHeader()->resizeSection(column, DefaultColumnWidth(column));
    }
}

int ResultView::ShownColumnsWidth() const {
    int width = 0;
    for (int column = 0; column < model()->columnCount(); ++column) {
        if (!isColumnHidden(column)) {
            width += columnWidth(column);
        }
    }
    return width;
}

void ResultView::AutoSizeColumns() {
    QList<int> columns;
    for (int column = 0; column < model()->columnCount(); ++column) {
        columns << column;
    }
    FitColumns(columns);
}

void ResultView::FitColumns(const QList<int>& columns) {
    if (!results_) {
        return;
    }
    results_->FlushPendingRows();
    if (model()->rowCount() == 0) {
        return;
    }
    // Measuring the plain texts is cheap; only the widest ones go through the
    // delegate, whose margins and picture are the same for every row.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (const int column : columns) {
        int width = 0;
        for (const int row : WidestCellRows(column)) {
            const QModelIndex index = model()->index(row, column);
            width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
        if (showGrid()) {
            width += 1;
        }
        // A caption cut short ("WorkGroup N") is as unreadable as a cell.
        horizontalHeader()->resizeSection(column, std::max(width, HeaderWidth(column)));
    }
}

void ResultView::SetGridLines(bool on) {
    setShowGrid(on);
}

bool ResultView::HasOpenPort(int row, const QString& port) const {
    const QStringList ports =
        results_->GetCell(row, engine::kColumnPort).split(u',', Qt::SkipEmptyParts);
    return std::any_of(ports.begin(), ports.end(),
                       [&port](const QString& open) { return open.trimmed() == port; });
}

QString ResultView::RowAsText(int row) const {
    // In the order the columns show.
    QStringList cells;
    for (int visual = 0; visual < model()->columnCount(); ++visual) {
        const int column = horizontalHeader()->logicalIndex(visual);
        if (!isColumnHidden(column)) {
            cells << model()->index(row, column).data().toString().trimmed();
        }
    }
    return cells.join(u'\t');
}

QString ResultView::SelectedTexts(const std::function<QString(int)>& textOf) const {
    QStringList lines;
    for (const int row : SelectedRows()) {
        if (const QString text = textOf(row); !text.isEmpty()) {
            lines << text;
        }
    }
    return lines.join(u'\n');
}

namespace {

QAction* AddEntry(QMenu* menu, const QString& text, const char* name, bool enabled) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

}  // namespace

// Each copies its text of every selected row, one a line.
void ResultView::AddCopyEntries(QMenu* menu) {
    const auto cellOf = [this](int column) {
        return [this, column](int row) { return results_->GetCell(row, column).trimmed(); };
    };
    const struct {
        QString caption;
        const char* name;
        std::function<QString(int)> textOf;
    } entries[] = {
        {QStringLiteral("Copy &Address"), "copyAddress",
         [this](int row) { return results_->RowAddress(row); }},
        {QStringLiteral("Copy &MAC Address"), "copyMac", cellOf(engine::kColumnMac)},
        {QStringLiteral("Copy Host &Name"), "copyName", cellOf(engine::kColumnHostName)},
        {SelectedRows().size() > 1 ? QStringLiteral("Copy &Rows") : QStringLiteral("Copy &Row"),
         "copyRow", [this](int row) { return RowAsText(row); }},
    };
    for (const auto& entry : entries) {
        const QString text = SelectedTexts(entry.textOf);
        QAction* action = AddEntry(menu, entry.caption, entry.name, !text.isEmpty());
        connect(action, &QAction::triggered, menu,
                [text] { QGuiApplication::clipboard()->setText(text); });
    }
}

void ResultView::AddHostEntries(QMenu* menu, int row) {
    const QString address = results_->RowAddress(row);
    const QString mac = results_->GetCell(row, engine::kColumnMac).trimmed();
    connect(AddEntry(menu, QStringLiteral("Open in &Browser"), "openBrowser", true),
            &QAction::triggered, menu, [=, this] { OpenInBrowser(row); });
    connect(AddEntry(menu, QStringLiteral("Open &SSH"), "openSsh",
                     HasOpenPort(row, QStringLiteral("22"))),
            &QAction::triggered, menu, [=, this] { OpenSsh(row); });
    connect(AddEntry(menu, QStringLiteral("&Open the IP..."), "openIp", true), &QAction::triggered,
            menu, [this] { OpenSelectedHost(); });
    menu->addSeparator();
    const bool rescan = rescanAllowed_ && rescanAllowed_();
    connect(AddEntry(menu, QStringLiteral("R&escan This Host"), "rescanHost", rescan),
            &QAction::triggered, menu, [=, this] { emit rescanRequested(address); });
    connect(AddEntry(menu, QStringLiteral("&Wake Up"), "wakeUp",
                     history::HardwareKeyOf(mac).has_value()),
            &QAction::triggered, menu, [=, this] { emit wakeRequested(mac, address); });
    menu->addSeparator();
    connect(AddEntry(menu, QStringLiteral("&Device..."), "device",
                     !isColumnHidden(engine::kColumnLabel)),
            &QAction::triggered, menu, [=, this] { emit deviceRequested(row); });
}

void ResultView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || !results_) {
        return;
    }
    const int row = index.row();
    // A click into the selection keeps it, so that its rows can be copied.
    if (!SelectedRows().contains(row)) {
        SelectResultRow(row);
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddCopyEntries(menu);
    menu->addSeparator();
    AddHostEntries(menu, row);
    menu->popup(event->globalPos());
}

void ResultView::OpenInBrowser(int row) {
    QUrl url;
    url.setScheme(HasOpenPort(row, QStringLiteral("443")) ? QStringLiteral("https")
                                                          : QStringLiteral("http"));
    url.setHost(results_->RowAddress(row), QUrl::StrictMode);
    url.setPath(QStringLiteral("/"));
    if (url.isValid() && !url.host().isEmpty()) {
        OpenUrl(url);
    }
}

void ResultView::OpenSsh(int row) {
    const QString address = results_->RowAddress(row);
    const QString terminal = QStringLiteral("x-terminal-emulator");
    if (!QProcess::startDetached(terminal,
                                 {QStringLiteral("-e"), QStringLiteral("ssh"), address})) {
        emit openFailed(QStringLiteral("Cannot open SSH to %1: no terminal (%2) could be started.")
                            .arg(address, terminal));
    }
}

void ResultView::OpenUrl(const QUrl& url) {
    if (!QDesktopServices::openUrl(url)) {
        emit openFailed(QStringLiteral("Nothing on this desktop opens %1.").arg(url.toString()));
    }
}

void ResultView::OpenSelectedHost() {
    const int selected = SelectedRow();
    if (selected < 0 || !results_) {
        return;
    }
    // A loaded list may hold any text; only a real host name or address may
    // become the host of the URL, never a path, query or second authority.
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(results_->RowAddress(selected), QUrl::StrictMode);
    url.setPath(QStringLiteral("/"));
    if (!url.isValid() || url.host().isEmpty()) {
        return;
    }
    OpenUrl(url);
}

}  // namespace vantor::app
