#include "OpenPortReading.h"

#include <QHostAddress>
#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "hostinfo/PortBanners.h"

namespace vantor::hostinfo {

QList<PortReadingTarget> PortReadingTargets(const engine::ResultRows& rows) {
    QList<PortReadingTarget> targets;
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.RowMark(row) == engine::kMarkNoReply) {
            continue;
        }
        QList<quint16> ports = ReadablePorts(rows.GetCell(row, engine::kColumnPort));
        if (!ports.isEmpty()) {
            targets.append(PortReadingTarget{rows.RowAddress(row), std::move(ports)});
        }
    }
    return targets;
}

OpenPortReading::OpenPortReading(engine::ResultRows& rows, QObject* parent)
    : QObject(parent), rows_(rows) {
    bound_.setSingleShot(true);
    bound_.callOnTimeout(this, [this] { BoundReached(); });
}

OpenPortReading::~OpenPortReading() {
    Stop();
}

int OpenPortReading::Start(std::function<void(int, int)> hostRead, std::function<void()> done) {
    const QList<PortReadingTarget> targets = PortReadingTargets(rows_);
    waiting_.assign(targets.begin(), targets.end());
    total_ = static_cast<int>(waiting_.size());
    read_ = 0;
    stopped_ = false;
    hostRead_ = std::move(hostRead);
    done_ = std::move(done);
    if (total_ > 0) {
        bound_.start(kReadingBound);
    }
    while (!waiting_.empty() && static_cast<int>(reading_.size()) < kHostsReadAtOnce) {
        StartNext();
    }
    return total_;
}

void OpenPortReading::Stop() {
    stopped_ = true;
    bound_.stop();
    waiting_.clear();
    for (const auto& [id, host] : reading_) {
        host->Close();
    }
}

void OpenPortReading::BoundReached() {
    waiting_.clear();
    // Each host that ends leaves reading_, so the ones to end are taken first.
    std::vector<PortBanners*> hosts;
    for (const auto& [id, host] : reading_) {
        hosts.push_back(host.get());
    }
    for (PortBanners* host : hosts) {
        host->Finish();
    }
}

void OpenPortReading::StartNext() {
    PortReadingTarget target = std::move(waiting_.front());
    waiting_.pop_front();
    const std::uint64_t id = nextId_++;
    // Rows may be sorted while their hosts are read: the evidence goes to the
    // row of the address, found again when it arrives.
    auto host = std::make_unique<PortBanners>(
        QHostAddress(target.address), target.ports,
        [this, id, address = target.address](const engine::DeviceEvidence& evidence) {
            HostDone(id, address, evidence);
        });
    PortBanners* raw = host.get();
    reading_.emplace(id, std::move(host));
    raw->Start();
}

void OpenPortReading::HostDone(std::uint64_t id, const QString& address,
                               const engine::DeviceEvidence& evidence) {
    if (stopped_) {
        return;
    }
    if (const auto it = reading_.find(id); it != reading_.end()) {
        ended_.push_back(std::move(it->second));
        reading_.erase(it);
    }
    const int row = rows_.FindResultRow(address);
    if (row >= 0 && !evidence.IsEmpty()) {
        rows_.SetRowEvidence(row, evidence);
    }
    ++read_;
    if (hostRead_) {
        hostRead_(read_, total_);
    }
    if (!waiting_.empty() && !stopped_) {
        StartNext();
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            ended_.clear();
            if (reading_.empty() && waiting_.empty() && !stopped_ && done_) {
                stopped_ = true;  // done runs once
                done_();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace vantor::hostinfo
