#include "app/DeviceLabels.h"

#include <QHostAddress>

#include "app/ResultModel.h"
#include "settings/Global.h"

namespace vantor::app {

DeviceLabels::DeviceLabels(ResultModel& rows, history::Saver& saver, QObject* parent)
    : QObject(parent), rows_(rows), browser_(saver) {
    rows_.AddDecoration(this);
    connect(&browser_, &HistoryBrowser::markedDevicesRead, this, &DeviceLabels::Show);
    // Whatever an edit did (an address may name a device seen elsewhere
    // since), the list shows what the history holds afterwards.
    connect(&browser_, &HistoryBrowser::devicesEdited, &browser_,
            &HistoryBrowser::ReadMarkedDevices);
    connect(&browser_, &HistoryBrowser::failed, this, &DeviceLabels::failed);
}

DeviceLabels::~DeviceLabels() {
    rows_.RemoveDecoration(this);
}

void DeviceLabels::Refresh(std::vector<history::SavedHost> hosts) {
    hosts_ = std::move(hosts);
    browser_.ReadMarkedDevices();
}

void DeviceLabels::Clear() {
    hosts_.clear();
    devices_.clear();
    answered_.clear();
}

void DeviceLabels::Show(const history::DeviceIndex& devices) {
    devices_.clear();
    answered_.clear();
    const auto found = history::HostDevicesOf(hosts_, devices);
    for (const history::SavedHost& host : hosts_) {
        const QString address = QHostAddress(host.address).toString();
        const history::HostDevice device = found.value(host.address);
        // Only cells that change: each write tells the views.
        const int row = rows_.FindResultRow(address);
        if (row >= 0 && rows_.GetCell(row, engine::kColumnLabel) != device.label) {
            rows_.SetCell(row, engine::kColumnLabel, device.label);
        }
        if (host.answered) {
            answered_.insert(address);
        }
        devices_.insert(address, device);
    }
    rows_.Redecorate();
    emit shown();
}

QString DeviceLabels::KeyOf(const QString& address) const {
    if (const auto found = devices_.constFind(address); found != devices_.cend()) {
        return found->key;
    }
    const int row = rows_.FindResultRow(address);
    const auto hardware = history::HardwareKeyOf(rows_.GetCell(row, engine::kColumnMac));
    return hardware.value_or(address);
}

void DeviceLabels::SetLabel(const QString& address, const QString& label) {
    history::DeviceEdit edit;
    edit.label = label;
    Edit(KeyOf(address), edit);
}

void DeviceLabels::MarkKnown(const QStringList& addresses) {
    DeviceEdits edits;
    QSet<QString> keys;
    history::DeviceEdit edit;
    edit.known = true;
    for (const QString& address : addresses) {
        const QString key = KeyOf(address);
        if (!keys.contains(key)) {
            keys.insert(key);
            edits.emplace_back(key, edit);
        }
    }
    if (!edits.empty()) {
        browser_.EditDevices(std::move(edits));
    }
}

void DeviceLabels::Edit(const QString& key, const history::DeviceEdit& edit) {
    browser_.EditDevices({{key, edit}});
}

QVariant DeviceLabels::Decoration(const QString& address, int /*column*/, int role) const {
    if (role != kUnknownDeviceRole || !settings::OptionsSetting.MarkUnknownDevices ||
        !answered_.contains(address)) {
        return {};
    }
    return !devices_.value(address).known;
}

}  // namespace vantor::app
