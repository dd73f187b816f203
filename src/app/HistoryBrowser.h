#pragma once

// What the history dialog asks of the database: the list of saved scans, one
// scan with its rows, the changes between two scans, deleting scans. Every
// request runs on the history's own thread, after any save under way, and its
// answer comes back as a signal on the main thread, so the window never waits
// for the database.

#include <QObject>
#include <QString>
#include <vector>

#include "history/Devices.h"
#include "history/Presence.h"
#include "history/Record.h"

namespace vantor::history {
class Saver;
}  // namespace vantor::history

namespace vantor::app {

// The changes of the later of two scans against the earlier.
struct ScanComparison {
    history::ScanRecord earlier;  // without their hosts
    history::ScanRecord later;
    history::ScanChanges changes;
};

// A device with its presence in the saved scans.
struct DeviceDetails {
    history::Device device;
    std::vector<history::Sighting> presence;
};

using DeviceEdits = std::vector<std::pair<QString, history::DeviceEdit>>;

class HistoryBrowser : public QObject {
    Q_OBJECT

public:
    explicit HistoryBrowser(history::Saver& saver, QObject* parent = nullptr);

    void List();
    void Load(qint64 id);
    // Either order: the later start is compared against the earlier.
    void Compare(qint64 oneId, qint64 otherId);
    void Remove(std::vector<qint64> ids);
    // The devices with a label, notes or the known mark.
    void ReadMarkedDevices();
    // One device and its presence; a key the inventory does not hold yet
    // gives a device with that key alone.
    void ReadDevice(const QString& key);
    // All in one transaction (see Database::EditDevices).
    void EditDevices(DeviceEdits edits);

signals:
    // Newest first.
    void listed(const std::vector<history::ScanSummary>& scans);
    void loaded(const history::ScanRecord& scan);
    void compared(const vantor::app::ScanComparison& comparison);
    void removed(int count);
    void markedDevicesRead(const vantor::history::DeviceIndex& devices);
    void deviceRead(const vantor::app::DeviceDetails& details);
    void devicesEdited();
    // Why a request could not be answered, in the user's words.
    void failed(const QString& message);
    // What the user must know that came with an answer, just before it: a
    // damaged file was moved aside and a new one made.
    void noticed(const QString& message);

private:
    // Runs job(db, result) on the history's thread; then, on this thread,
    // deliver(result) when it succeeded, or failed() with its message.
    template <typename Result, typename Job, typename Deliver>
    void Ask(Job job, Deliver deliver);

    history::Saver& saver_;
};

}  // namespace vantor::app
