#pragma once

// The devices behind the result list's rows, as the scan history knows them:
// the Label cells filled with the user's labels, rows of devices not marked
// known told apart ("Mark devices not yet known"), and labels and marks the
// user gives stored on the history's own thread, so the window never waits.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

#include "app/HistoryBrowser.h"
#include "app/RowDecoration.h"
#include "history/HostDevices.h"

namespace vantor::history {
class Saver;
}

namespace vantor::app {

class ResultModel;

class DeviceLabels : public QObject, public RowDecoration {
    Q_OBJECT

public:
    // True (bool) on every cell of a row whose device answered and is not
    // marked known, while "Mark devices not yet known" is on.
    static constexpr int kUnknownDeviceRole = Qt::UserRole + 20;

    DeviceLabels(ResultModel& rows, history::Saver& saver, QObject* parent = nullptr);
    ~DeviceLabels() override;

    // The rows now show these hosts (a scan just saved, a saved scan): their
    // devices are read and shown.
    void Refresh(std::vector<history::SavedHost> hosts);
    // A scan starts: nothing is known of its rows yet.
    void Clear();

    // The key of the device of the row at that address: as the last read
    // found it; before that, the row's hardware address, or the address.
    [[nodiscard]] QString KeyOf(const QString& address) const;
    // Stores a label typed for the row at that address on its device.
    void SetLabel(const QString& address, const QString& label);
    // Marks the devices of the rows at these addresses known.
    void MarkKnown(const QStringList& addresses);
    // Stores the edit on the device of that key.
    void Edit(const QString& key, const history::DeviceEdit& edit);

    // The history's requests about devices; the device dialog reads through it.
    [[nodiscard]] HistoryBrowser& Browser() { return browser_; }

    [[nodiscard]] QVariant Decoration(const QString& address, int column, int role) const override;

signals:
    // The labels and marks shown are those the history now holds.
    void shown();
    // A label or mark could not be stored, and why.
    void failed(const QString& message);

private:
    void Show(const history::DeviceIndex& devices);

    ResultModel& rows_;
    HistoryBrowser browser_;
    std::vector<history::SavedHost> hosts_;
    QHash<QString, history::HostDevice> devices_;  // by address
    QSet<QString> answered_;
};

}  // namespace vantor::app
