#include "ResultModel.h"

#include <QCollator>
#include <QLocale>
#include <QThread>
#include <algorithm>
#include <functional>
#include <numeric>

#include "app/KindIcons.h"
#include "engine/IpAddress.h"
#include "hostinfo/KindRules.h"
#include "settings/Global.h"

namespace vantor::app {
namespace {

// One announcement per frame keeps the view smooth without per-row layout work.
constexpr int kAnnounceIntervalMs = 16;

struct ColumnInfo {
    const char* caption;
    int width;
};

constexpr std::array<ColumnInfo, engine::kColumnCount> kColumns{{
    {"IP Address", 110},
    {"WorkGroup Name", 110},
    {"Host Name", 100},
    {"User", 75},
    {"MAC Address", 120},
    {"Port", 100},
    {"Vendor", 150},
    {"Label", 100},
    {"Kind", 120},
    {"Model", 150},
}};

bool IsColumn(int column) {
    return column >= 0 && column < engine::kColumnCount;
}

// The cells a device's kind is read from besides its evidence.
bool TellsKind(int column) {
    return column == engine::kColumnVendor || column == engine::kColumnWorkGroup ||
           column == engine::kColumnHostName || column == engine::kColumnUser;
}

// The padded form of an address ("%3d" per octet) orders exactly as its four
// octets read as one number, and the empty form of an unusable text comes
// before every address; a number is far cheaper to make and compare. Plain
// dotted quads, nearly every row, skip building the padded text at all.
qint64 AddressOrderKey(const QString& address) {
    qint64 number = 0;
    int octets = 0;
    int digits = 0;
    int octet = 0;
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9' && digits < 3) {
            octet = octet * 10 + (u - u'0');
            ++digits;
        } else if (u == u'.' && digits > 0 && octet <= 255 && octets < 3) {
            number = number * 256 + octet;
            ++octets;
            digits = 0;
            octet = 0;
        } else {
            octets = -1;
            break;
        }
    }
    if (octets == 3 && digits > 0 && octet <= 255) {
        return number * 256 + octet;
    }
    const QString padded = engine::IPSortKey(address);
    if (padded.isEmpty()) {
        return -1;
    }
    number = 0;
    for (const QString& field : padded.split(u'.')) {
        number = number * 256 + field.trimmed().toInt();
    }
    return number;
}

// Stable sort of row numbers (0..n-1 on entry) by one key per row, made once.
template <typename MakeKey, typename Less = std::less<>>
void SortByKeys(std::vector<int>& order, int direction, MakeKey makeKey, Less less = {}) {
    using Key = decltype(makeKey(0));
    std::vector<Key> keys;
    keys.reserve(order.size());
    for (const int row : order) {
        keys.push_back(makeKey(row));
    }
    if (direction == kSortDescending) {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return less(keys[b], keys[a]); });
    } else {
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return less(keys[a], keys[b]); });
    }
}

}  // namespace

QString ResultModel::ColumnCaption(int column) {
    return IsColumn(column) ? QString::fromLatin1(kColumns[column].caption) : QString();
}

int ResultModel::ColumnWidth(int column) {
    return IsColumn(column) ? kColumns[column].width : 0;
}

const QString& ResultModel::Row::Cell(int column) const {
    static const QString kEmpty;
    return cells ? (*cells)[static_cast<std::size_t>(column - 1)] : kEmpty;
}

QString& ResultModel::Row::CellToWrite(int column) {
    if (!cells) {
        cells = std::make_unique<Cells>();
    }
    return (*cells)[static_cast<std::size_t>(column - 1)];
}

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {
    headerImages_.fill(kNoHeaderImage);
    announceTimer_.setSingleShot(true);
    announceTimer_.setInterval(kAnnounceIntervalMs);
    connect(&announceTimer_, &QTimer::timeout, this, &ResultModel::FlushPendingRows);
}

int ResultModel::AddResultRow(const QString& address, int mark) {
    Q_ASSERT(QThread::currentThread() == thread());
    const int row = static_cast<int>(rows_.size());
    rows_.push_back(Row{address, mark, {}, {}});
    if (!indexStale_) {
        IndexFirstRow(address, row);
    }
    if (!announceTimer_.isActive()) {
        announceTimer_.start();
    }
    return row;
}

int ResultModel::FindResultRow(const QString& address) const {
    if (indexStale_) {
        RebuildIndex();
    }
    return firstRowOf_.value(address, -1);
}

int ResultModel::RowCount() const {
    return static_cast<int>(rows_.size());
}

QString ResultModel::RowAddress(int row) const {
    return IsRow(row) ? rows_[row].address : QString();
}

int ResultModel::RowMark(int row) const {
    return IsRow(row) ? rows_[row].mark : engine::kMarkNoReply;
}

void ResultModel::SetRowMark(int row, int mark) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!IsRow(row) || rows_[row].mark == mark) {
        return;
    }
    rows_[row].mark = mark;
    EmitRowChanged(row, engine::kColumnAddress, engine::kColumnAddress);
}

QString ResultModel::GetCell(int row, int column) const {
    if (!IsRow(row) || !IsCellColumn(column)) {
        return {};
    }
    return rows_[row].Cell(column);
}

void ResultModel::SetCell(int row, int column, const QString& text) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!IsRow(row) || !IsCellColumn(column)) {
        return;
    }
    // An empty text on a row without cells leaves it without: it reads as empty.
    if (Row& changed = rows_[row]; changed.cells || !text.isEmpty()) {
        changed.CellToWrite(column) = text;
    }
    EmitRowChanged(row, column, column);
    if (TellsKind(column)) {
        Reidentify(row);
    }
}

void ResultModel::SetRowEvidence(int row, const engine::DeviceEvidence& evidence) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!IsRow(row)) {
        return;
    }
    auto& held = rows_[row].evidence;
    if (!held) {
        held = std::make_unique<engine::DeviceEvidence>();
    }
    hostinfo::MergeEvidence(*held, evidence);
    Reidentify(row);
}

void ResultModel::ReplaceRowEvidence(int row, const engine::DeviceEvidence& evidence) {
    if (!IsRow(row)) {
        return;
    }
    rows_[row].evidence =
        evidence.IsEmpty() ? nullptr : std::make_unique<engine::DeviceEvidence>(evidence);
    Reidentify(row);
}

engine::DeviceEvidence ResultModel::RowEvidence(int row) const {
    return IsRow(row) && rows_[row].evidence ? *rows_[row].evidence : engine::DeviceEvidence{};
}

void ResultModel::Reidentify(int row) {
    Row& shown = rows_[row];
    // Rows that did not reply are the bulk of a sweep and tell nothing.
    if (!settings::OptionsSetting.IdentifyKinds || shown.mark == engine::kMarkNoReply) {
        return;
    }
    const hostinfo::Identification found = hostinfo::IdentifyRow(*this, row);
    const QString kindText = hostinfo::KindText(found.kind);
    if (shown.Cell(engine::kColumnKind) != kindText ||
        shown.Cell(engine::kColumnModel) != found.model) {
        shown.CellToWrite(engine::kColumnKind) = kindText;
        shown.CellToWrite(engine::kColumnModel) = found.model;
        EmitRowChanged(row, engine::kColumnKind, engine::kColumnModel);
    }
}

void ResultModel::EmitRowChanged(int row, int firstColumn, int lastColumn) {
    // Rows not announced yet are read whole when they are announced.
    if (row < announced_) {
        emit dataChanged(index(row, firstColumn), index(row, lastColumn));
    }
}

int ResultModel::SortDirection(int column) const {
    return IsColumn(column) ? directions_[column] : kSortNone;
}

int ResultModel::HeaderImage(int column) const {
    return IsColumn(column) ? headerImages_[column] : kNoHeaderImage;
}

void ResultModel::SortResultsByColumn(int column) {
    if (!IsColumn(column)) {
        return;
    }
    int& direction = directions_[column];
    if (column == sortColumn_) {
        direction = direction == kSortAscending ? kSortDescending : kSortAscending;
    } else if (sortColumn_ >= 0) {
        headerImages_[sortColumn_] = kNoHeaderImage;
    }
    if (direction == kSortNone) {
        direction = kSortAscending;
    }
    headerImages_[column] = direction - 1;
    sortColumn_ = column;
    emit headerDataChanged(Qt::Horizontal, 0, engine::kColumnCount - 1);
    SortRows();
}

void ResultModel::ResetSortState() {
    sortColumn_ = 0;
    directions_.fill(kSortNone);
    headerImages_.fill(kNoHeaderImage);
    // The captions are fixed; views re-read them with the images.
    emit headerDataChanged(Qt::Horizontal, 0, engine::kColumnCount - 1);
}

const QString& ResultModel::CellText(const Row& row, int column) const {
    return row.Cell(column);
}

std::vector<int> ResultModel::SortedOrder() const {
    std::vector<int> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    const int direction = directions_[sortColumn_];
    if (direction != kSortAscending && direction != kSortDescending) {
        return order;
    }
    if (sortColumn_ == engine::kColumnAddress) {
        SortByKeys(order, direction,
                   [this](int row) { return AddressOrderKey(rows_[row].address); });
        return order;
    }
    const int column = sortColumn_;
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (collator.locale().language() == QLocale::C) {
        // The C locale collates by plain case-folded comparison; no key helps.
        SortByKeys(
            order, direction, [&](int row) { return CellText(rows_[row], column); },
            [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        return order;
    }
    // One collation key per row instead of two collations per comparison.
    SortByKeys(
        order, direction, [&](int row) { return collator.sortKey(CellText(rows_[row], column)); },
        [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; });
    return order;
}

void ResultModel::SortRows() {
    FlushPendingRows();
    if (sortColumn_ < 0 || rows_.size() < 2) {
        return;
    }
    const std::vector<int> order = SortedOrder();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    ApplyOrder(order);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultModel::ApplyOrder(const std::vector<int>& order) {
    // Moves rows along the permutation's cycles, in place: no second copy of
    // the list is ever allocated.
    const std::size_t count = order.size();
    std::vector<bool> placed(count, false);
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || order[start] == static_cast<int>(start)) {
            continue;
        }
        Row carried = std::move(rows_[start]);
        std::size_t at = start;
        while (true) {
            placed[at] = true;
            const auto from = static_cast<std::size_t>(order[at]);
            if (from == start) {
                rows_[at] = std::move(carried);
                break;
            }
            rows_[at] = std::move(rows_[from]);
            at = from;
        }
    }
    indexStale_ = true;

    std::vector<int> newRowOf(count);
    for (std::size_t i = 0; i < count; ++i) {
        newRowOf[order[i]] = static_cast<int>(i);
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        after.push_back(index(newRowOf[old.row()], old.column()));
    }
    changePersistentIndexList(before, after);
}

void ResultModel::RemoveRow(int row) {
    FlushPendingRows();
    if (!IsRow(row)) {
        return;
    }
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    announced_ = static_cast<int>(rows_.size());
    indexStale_ = true;
    endRemoveRows();
}

void ResultModel::RemoveAll() {
    beginResetModel();
    announceTimer_.stop();
    rows_.clear();
    announced_ = 0;
    firstRowOf_.clear();
    indexStale_ = false;
    endResetModel();
}

void ResultModel::BlankCells() {
    FlushPendingRows();
    for (Row& row : rows_) {
        row.cells.reset();
        row.evidence.reset();
    }
    if (announced_ > 0) {
        emit dataChanged(index(0, 1), index(announced_ - 1, engine::kColumnCount - 1));
    }
}

void ResultModel::FlushPendingRows() {
    announceTimer_.stop();
    const int count = static_cast<int>(rows_.size());
    if (count <= announced_) {
        return;
    }
    beginInsertRows({}, announced_, count - 1);
    announced_ = count;
    endInsertRows();
}

void ResultModel::IndexFirstRow(const QString& address, int row) const {
    // Rows are indexed in list order, so an address already present keeps its earlier row.
    if (!firstRowOf_.contains(address)) {
        firstRowOf_.insert(address, row);
    }
}

void ResultModel::RebuildIndex() const {
    firstRowOf_.clear();
    firstRowOf_.reserve(static_cast<qsizetype>(rows_.size()));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        IndexFirstRow(rows_[i].address, i);
    }
    indexStale_ = false;
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : engine::kColumnCount;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= announced_) {
        return {};
    }
    const Row& row = rows_[index.row()];
    const int column = index.column();
    if (role == Qt::DisplayRole || (role == Qt::EditRole && column == engine::kColumnLabel)) {
        return column == engine::kColumnAddress ? row.address : CellText(row, column);
    }
    if (role == kMarkRole && column == engine::kColumnAddress) {
        return row.mark;
    }
    if (role == Qt::ToolTipRole && column == engine::kColumnKind &&
        !CellText(row, column).isEmpty()) {
        return hostinfo::IdentifyRow(*this, index.row()).evidence.join(u'\n');
    }
    if (role == Qt::DecorationRole && column == engine::kColumnKind) {
        const std::optional<hostinfo::DeviceKind> kind =
            hostinfo::KindOfText(CellText(row, column));
        if (kind) {
            if (QIcon icon = KindIcon(*kind); !icon.isNull()) {
                return icon;
            }
        }
    }
    for (const RowDecoration* decoration : decorations_) {
        if (QVariant shown = decoration->Decoration(row.address, column, role); shown.isValid()) {
            return shown;
        }
    }
    return {};
}

void ResultModel::AddDecoration(const RowDecoration* decoration) {
    decorations_.push_back(decoration);
}

void ResultModel::RemoveDecoration(const RowDecoration* decoration) {
    std::erase(decorations_, decoration);
}

void ResultModel::Redecorate() {
    if (announced_ > 0) {
        emit dataChanged(index(0, 0), index(announced_ - 1, engine::kColumnCount - 1));
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || !IsColumn(section)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return ColumnCaption(section);
    }
    if (role == kHeaderImageRole) {
        return headerImages_[section];
    }
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const Qt::ItemFlags editable = labelsEditable_ && index.column() == engine::kColumnLabel
                                       ? Qt::ItemIsEditable
                                       : Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren | editable;
}

bool ResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || index.row() >= announced_) {
        return false;
    }
    const QString label = value.toString();
    if (label == GetCell(index.row(), engine::kColumnLabel)) {
        return false;  // an edit left as it was changes nothing
    }
    SetCell(index.row(), engine::kColumnLabel, label);
    emit labelEdited(RowAddress(index.row()), label);
    return true;
}

}  // namespace vantor::app
