#include "app/ChangeListModel.h"

#include <QHostAddress>

#include "history/Changes.h"

namespace vantor::app {
namespace {

// The neighbour table's address when the scan has it, otherwise NetBIOS's.
QString HardwareOf(const history::SavedHost& host) {
    return history::IsKnownValue(host.hwAddress) ? host.hwAddress : host.mac;
}

QString WasText(const history::ChangedHost& host) {
    QStringList was;
    if (host.hostNameChanged) {
        was << host.before.hostName;
    }
    if (host.hardwareChanged) {
        was << HardwareOf(host.before);
    }
    return was.join(QStringLiteral(", "));
}

QString ChangeText(const history::ChangedHost& host) {
    if (host.hostNameChanged && host.hardwareChanged) {
        return QStringLiteral("name and MAC changed");
    }
    return host.hostNameChanged ? QStringLiteral("name changed") : QStringLiteral("MAC changed");
}

}  // namespace

QString ChangeCounts(const history::ScanChanges& changes) {
    QString counts = QStringLiteral("%1 new, %2 gone, %3 changed")
                         .arg(changes.added.size())
                         .arg(changes.gone.size())
                         .arg(changes.changed.size());
    if (!changes.moved.empty()) {
        counts += QStringLiteral(", %1 moved").arg(changes.moved.size());
    }
    if (!changes.back.empty()) {
        counts += QStringLiteral(", %1 back").arg(changes.back.size());
    }
    return counts;
}

void ChangeListModel::SetChanges(const history::ScanChanges& changes) {
    beginResetModel();
    lines_.clear();
    for (const history::SavedHost& host : changes.added) {
        lines_.push_back(
            {QStringLiteral("new"), host.address, host.hostName, HardwareOf(host), {}});
    }
    for (const history::SavedHost& host : changes.back) {
        lines_.push_back(
            {QStringLiteral("back"), host.address, host.hostName, HardwareOf(host), {}});
    }
    for (const history::MovedHost& host : changes.moved) {
        lines_.push_back({QStringLiteral("moved"), host.now.address, host.now.hostName,
                          host.hwAddress, QHostAddress(host.before.address).toString()});
    }
    for (const history::SavedHost& host : changes.gone) {
        lines_.push_back(
            {QStringLiteral("gone"), host.address, host.hostName, HardwareOf(host), {}});
    }
    for (const history::ChangedHost& host : changes.changed) {
        lines_.push_back({ChangeText(host), host.now.address, host.now.hostName,
                          HardwareOf(host.now), WasText(host)});
    }
    endResetModel();
}

int ChangeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int ChangeListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCountOfChanges;
}

QVariant ChangeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
        return {};
    }
    const Line& line = lines_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case kColumnChange:
            return line.change;
        case kColumnAddress:
            return QHostAddress(line.address).toString();
        case kColumnName:
            return line.name;
        case kColumnHardware:
            return line.hardware;
        case kColumnWas:
            return line.was;
        default:
            return {};
    }
}

QVariant ChangeListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    static const QString captions[kColumnCountOfChanges] = {
        QStringLiteral("Change"), QStringLiteral("IP Address"), QStringLiteral("Host Name"),
        QStringLiteral("MAC Address"), QStringLiteral("Was")};
    return section >= 0 && section < kColumnCountOfChanges ? captions[section] : QVariant();
}

}  // namespace vantor::app
