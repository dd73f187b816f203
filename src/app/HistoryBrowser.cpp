#include "app/HistoryBrowser.h"

#include <QPointer>
#include <memory>

#include "history/Changes.h"
#include "history/Removal.h"
#include "history/Saver.h"
#include "platform/MainThread.h"

namespace vantor::app {
namespace {

const QString kScanMissing = QStringLiteral("That scan is no longer in the history.");

// A loaded scan without its hosts, to name it.
history::ScanRecord Heading(const history::ScanRecord& scan) {
    history::ScanRecord heading = scan;
    heading.hosts.clear();
    return heading;
}

}  // namespace

HistoryBrowser::HistoryBrowser(history::Saver& saver, QObject* parent)
    : QObject(parent), saver_(saver) {}

template <typename Result, typename Job, typename Deliver>
void HistoryBrowser::Ask(Job job, Deliver deliver) {
    // Read on the main thread only; the history's thread just carries it.
    const QPointer<HistoryBrowser> self(this);
    saver_.Post([self, job = std::move(job), deliver = std::move(deliver)](history::Database& db) {
        auto result = std::make_shared<Result>();
        QString refusal;
        const history::Fault fault = job(db, *result, refusal);
        const bool ok = !fault && refusal.isEmpty();
        // Without a fault the message can still tell of a damaged file moved aside.
        const QString message = refusal.isEmpty() ? history::MessageFor(db, fault) : refusal;
        platform::PostToMainThread([self, deliver, result, ok, message] {
            if (!self) {
                return;
            }
            if (!message.isEmpty()) {
                if (ok) {
                    emit self->noticed(message);
                } else {
                    emit self->failed(message);
                }
            }
            if (ok) {
                deliver(*self, *result);
            }
        });
    });
}

void HistoryBrowser::List() {
    Ask<std::vector<history::ScanSummary>>(
        [](history::Database& db, std::vector<history::ScanSummary>& scans, QString&) {
            history::Fault fault;
            scans = db.List(&fault);
            return fault;
        },
        [](HistoryBrowser& self, const std::vector<history::ScanSummary>& scans) {
            emit self.listed(scans);
        });
}

void HistoryBrowser::Load(qint64 id) {
    Ask<history::ScanRecord>(
        [id](history::Database& db, history::ScanRecord& scan, QString& message) {
            history::Fault fault;
            auto found = db.Load(id, &fault);
            if (found) {
                scan = std::move(*found);
            } else if (!fault) {
                message = kScanMissing;
            }
            return fault;
        },
        [](HistoryBrowser& self, const history::ScanRecord& scan) { emit self.loaded(scan); });
}

void HistoryBrowser::Compare(qint64 oneId, qint64 otherId) {
    Ask<ScanComparison>(
        [oneId, otherId](history::Database& db, ScanComparison& comparison, QString& message) {
            history::Fault fault;
            auto one = db.Load(oneId, &fault);
            auto other = fault ? std::nullopt : db.Load(otherId, &fault);
            if (fault) {
                return fault;
            }
            if (!one || !other) {
                message = kScanMissing;
                return fault;
            }
            const bool oneFirst =
                std::pair(one->startedAt, one->id) < std::pair(other->startedAt, other->id);
            const history::ScanRecord& earlier = oneFirst ? *one : *other;
            const history::ScanRecord& later = oneFirst ? *other : *one;
            comparison.changes = history::Compare(&earlier, later);
            comparison.earlier = Heading(earlier);
            comparison.later = Heading(later);
            return fault;
        },
        [](HistoryBrowser& self, const ScanComparison& comparison) {
            emit self.compared(comparison);
        });
}

void HistoryBrowser::Remove(std::vector<qint64> ids) {
    Ask<int>(
        [ids = std::move(ids)](history::Database& db, int& count, QString&) {
            const history::Fault fault = history::RemoveScans(db, ids);
            count = fault ? 0 : static_cast<int>(ids.size());
            return fault;
        },
        [](HistoryBrowser& self, int count) { emit self.removed(count); });
}

void HistoryBrowser::ReadMarkedDevices() {
    Ask<history::DeviceIndex>([](history::Database& db, history::DeviceIndex& devices,
                                 QString&) { return db.MarkedDevices(&devices); },
                              [](HistoryBrowser& self, const history::DeviceIndex& devices) {
                                  emit self.markedDevicesRead(devices);
                              });
}

void HistoryBrowser::ReadDevice(const QString& key) {
    Ask<DeviceDetails>(
        [key](history::Database& db, DeviceDetails& details, QString&) {
            details.device.key = key;
            details.device.hwAddress = history::HardwareKeyOf(key).value_or(QString());
            details.device.address = history::Ipv4Of(key);
            return db.DeviceWithPresence(&details.device, &details.presence);
        },
        [](HistoryBrowser& self, const DeviceDetails& details) { emit self.deviceRead(details); });
}

void HistoryBrowser::EditDevices(DeviceEdits edits) {
    Ask<int>([edits = std::move(edits)](history::Database& db, int&,
                                        QString&) { return db.EditDevices(edits); },
             [](HistoryBrowser& self, int) { emit self.devicesEdited(); });
}

}  // namespace vantor::app
