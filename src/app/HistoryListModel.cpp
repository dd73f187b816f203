#include "app/HistoryListModel.h"

namespace vantor::app {
namespace {

// A count the scan has no baseline for is left blank and sorts first.
QVariant CountText(int count) {
    return count < 0 ? QVariant(QString()) : QVariant(count);
}

}  // namespace

QString ListedTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void HistoryListModel::SetScans(std::vector<history::ScanSummary> scans) {
    beginResetModel();
    scans_ = std::move(scans);
    endResetModel();
}

const history::ScanSummary* HistoryListModel::ScanAt(int row) const {
    return row >= 0 && row < rowCount() ? &scans_[static_cast<std::size_t>(row)] : nullptr;
}

int HistoryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(scans_.size());
}

int HistoryListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCountOfList;
}

QVariant HistoryListModel::DisplayOf(const history::ScanSummary& scan, int column) {
    switch (column) {
        case kColumnStarted:
            return ListedTime(scan.startedAt);
        case kColumnTargets:
            return scan.targets;
        case kColumnAlive:
            return scan.aliveCount;
        case kColumnNew:
            return CountText(scan.newCount);
        case kColumnGone:
            return CountText(scan.goneCount);
        case kColumnStopped:
            return scan.partial ? QStringLiteral("stopped") : QString();
        case kColumnSite:
            return scan.site;
        default:
            return {};
    }
}

QVariant HistoryListModel::SortValueOf(const history::ScanSummary& scan, int column) {
    switch (column) {
        case kColumnStarted:
            return scan.startedAt.toMSecsSinceEpoch();
        case kColumnTargets:
            return scan.targets;
        case kColumnAlive:
            return scan.aliveCount;
        case kColumnNew:
            return scan.newCount;
        case kColumnGone:
            return scan.goneCount;
        case kColumnStopped:
            return scan.partial ? 1 : 0;
        case kColumnSite:
            return scan.site;
        default:
            return {};
    }
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const {
    const history::ScanSummary* scan = index.isValid() ? ScanAt(index.row()) : nullptr;
    if (scan == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return DisplayOf(*scan, index.column());
        case kSortRole:
            return SortValueOf(*scan, index.column());
        case kIdRole:
            return scan->id;
        case Qt::TextAlignmentRole:
            return index.column() >= kColumnAlive && index.column() <= kColumnGone
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant();
        case Qt::ToolTipRole:
            if (index.column() == kColumnSite && scan->unsent) {
                return QStringLiteral(
                    "Kept on this computer, waiting to be sent to the history "
                    "server");
            }
            if ((index.column() == kColumnNew || index.column() == kColumnGone) &&
                scan->newCount < 0) {
                return QStringLiteral("No earlier complete scan of these targets to compare with");
            }
            return index.column() == kColumnTargets
                       ? QStringLiteral("%1 (%2)").arg(scan->targets, scan->source)
                       : QVariant();
        default:
            return {};
    }
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const QString captions[kColumnCountOfList] = {
        QStringLiteral("Started"), QStringLiteral("Targets"), QStringLiteral("Alive"),
        QStringLiteral("New"),     QStringLiteral("Gone"),    QStringLiteral("Partial"),
        QStringLiteral("Site")};
    return section >= 0 && section < kColumnCountOfList ? captions[section] : QVariant();
}

}  // namespace vantor::app
