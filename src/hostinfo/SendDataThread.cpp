#include "SendDataThread.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "engine/CellTexts.h"
#include "engine/ScanDisplay.h"
#include "hostinfo/Announcements.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/NodeStatus.h"
#include "hostinfo/VendorRegistry.h"
#include "platform/MainThread.h"
#include "settings/Global.h"

namespace vantor::hostinfo {
namespace {

constexpr std::chrono::milliseconds kSendRetryPause{2};

}  // namespace

TSendDataThread::TSendDataThread(TNbt& nbt, PassSettings settings,
                                 std::shared_ptr<PassTracker> pass)
    : nbt_(nbt), settings_(std::move(settings)), pass_(std::move(pass)) {}

TSendDataThread::~TSendDataThread() {
    Join();
}

void TSendDataThread::Start() {
    thread_ = std::thread([this] {
        Run();
        ended_.store(true);
    });
}

void TSendDataThread::Join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TSendDataThread::Supersede() {
    superseded_ = true;
    RequestStop();
    pass_->Abandon();
}

TNbt* TSendDataThread::LiveNbt() const {
    if (nbt_.closing_ || superseded_) {
        return nullptr;
    }
    return &nbt_;
}

bool TSendDataThread::TakeRowCount(int& count) {
    bool live = false;
    const bool ran = platform::RunOnMainThread([&] {
        if (TNbt* nbt = LiveNbt()) {
            live = true;
            count = nbt->ListView() != nullptr ? nbt->ListView()->RowCount() : 0;
        }
    });
    return ran && live;
}

// Rows may have been removed since the pass began, so the index is checked
// against the list as it is now, inside the same step that reads the row.
bool TSendDataThread::VisitRow(int index, int count, RowVisit& visit) {
    bool live = false;
    const bool ran = platform::RunOnMainThread([&] {
        TNbt* nbt = LiveNbt();
        if (nbt == nullptr) {
            return;
        }
        live = true;
        // Hosts done out of hosts to do: a step of 10000 / count would be 0
        // for a list of more than 10000 rows and leave the bar standing.
        if (nbt->Display() != nullptr) {
            nbt->Display()->SetProgressPosition(static_cast<int>(
                (static_cast<std::int64_t>(index) + 1) * engine::kProgressMax / count));
        }
        const engine::ResultRows* rows = nbt->ListView();
        if (rows != nullptr && index < rows->RowCount()) {
            visit.exists = true;
            visit.mark = rows->RowMark(index);
            visit.address = rows->RowAddress(index);
        }
    });
    return ran && live;
}

// Up to the window's size, queries are outstanding at once; each waits for
// its own host's answer until its own deadline, and no other datagram ends
// that wait. A send that finds the queue full is tried again for one
// WaitTime before it counts as failed. The reverse lookup of a local host
// starts in the same main-thread step as the first try: one hand-off fewer
// per host is what a large subnet's pass mostly spends its time on.
bool TSendDataThread::QueryNetBios(const QString& address, bool lookUpName) {
    const auto retryUntil =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.waitTime);
    for (;;) {
        const bool lastTry = std::chrono::steady_clock::now() >= retryUntil;
        bool live = false;
        SendResult result = SendResult::Failed;
        const bool ran = platform::RunOnMainThread([&] {
            if (TNbt* nbt = LiveNbt()) {
                live = true;
                if (lookUpName) {
                    nbt->StartLookup(pass_, address, LookupKind::LocalHost);
                    lookUpName = false;
                }
                result = nbt->QueryForPass(pass_, address, !lastTry);
            }
        });
        if (!ran || !live) {
            return false;
        }
        if (result != SendResult::Busy) {
            break;
        }
        pass_->Pause(kSendRetryPause);
    }
    pass_->WaitForRoom(static_cast<std::size_t>(std::max(1, settings_.queryWindow)));
    return true;
}

void TSendDataThread::ShowWaiting() {
    platform::RunOnMainThread([this] {
        if (TNbt* nbt = LiveNbt(); nbt != nullptr && nbt->Display() != nullptr) {
            nbt->Display()->ShowProgressBusy();
        }
    });
}

bool TSendDataThread::LookUpName(const QString& address, LookupKind kind) {
    bool live = false;
    const bool ran = platform::RunOnMainThread([&] {
        if (TNbt* nbt = LiveNbt()) {
            live = true;
            nbt->StartLookup(pass_, address, kind);
        }
    });
    return ran && live;
}

// Reading the registry takes tens of milliseconds; done while the last
// queries wait for their answers, it costs the pass nothing. Off the main
// thread, once for the whole pass.
void TSendDataThread::LoadVendors() const {
    if (settings_.extended && settings_.vendors != nullptr && !pass_->IsAbandoned()) {
        (void)settings_.vendors->BlockCount();
    }
}

// The neighbour table is read here, off the main thread, once for the whole
// pass, when the answers that could add to it are in.
void TSendDataThread::FinishOnMainThread() {
    NeighbourSnapshot neighbours;
    if (settings_.extended && !pass_->IsAbandoned()) {
        neighbours = settings_.neighbourSource ? settings_.neighbourSource() : std::nullopt;
    }
    platform::RunOnMainThread([this, &neighbours] {
        if (TNbt* nbt = LiveNbt()) {
            nbt->ClosePass(pass_);
            FinishHostInfo(*nbt, settings_.extended ? &neighbours : nullptr);
        }
    });
}

void TSendDataThread::Run() {
    int count = 0;
    if (!TakeRowCount(count)) {
        return;
    }
    for (int index = 0; index < count; ++index) {
        if (StopRequested()) {
            break;
        }
        RowVisit visit;
        if (!VisitRow(index, count, visit)) {
            return;
        }
        if (!visit.exists || visit.mark == 0) {
            continue;
        }
        if (SameSubnet(settings_.localIP, visit.address, settings_.maskSource)) {
            // The name server is asked at once: its answer need not wait for NetBIOS.
            if (!QueryNetBios(visit.address, settings_.extended)) {
                return;
            }
        } else if (!LookUpName(visit.address, LookupKind::FarHost)) {
            return;
        }
    }
    ShowWaiting();
    LoadVendors();
    // After a stop the queries in flight still get their own wait, but
    // neither the grace nor the lookups are waited for.
    if (StopRequested()) {
        pass_->WaitForRoom(1);
    } else {
        pass_->WaitForEnd(settings_.answerGrace, settings_.lookupBound);
    }
    FinishOnMainThread();
}

namespace {

bool LacksHardwareAddress(const QString& cell) {
    return cell.isEmpty() || cell == engine::kZeroHardwareText;
}

// Rows that answered without a hardware address of their own take the one
// the kernel learnt; every row with a hardware address gets its vendor.
void IdentifyBeyondNetBios(engine::ResultRows& rows, const NeighbourSnapshot& neighbours,
                           const VendorRegistry* vendors, const QHash<QString, QString>& mdnsNames,
                           const QSet<QString>& zeroMacHosts) {
    QHash<QString, QString> hardwareOf;
    if (neighbours) {
        for (const net::NeighbourEntry& entry : *neighbours) {
            if (entry.hardware && *entry.hardware != net::HardwareAddress{}) {
                hardwareOf.insert(FormatSenderAddress(entry.address),
                                  net::FormatHardwareAddress(*entry.hardware));
            }
        }
    }
    const int count = rows.RowCount();
    for (int row = 0; row < count; ++row) {
        if (rows.RowMark(row) == engine::kMarkNoReply) {
            continue;
        }
        if (LacksHardwareAddress(rows.GetCell(row, engine::kColumnMac))) {
            const auto found = hardwareOf.constFind(rows.RowAddress(row));
            if (found != hardwareOf.constEnd()) {
                rows.SetCell(row, engine::kColumnMac, *found);
            } else if (zeroMacHosts.contains(rows.RowAddress(row))) {
                rows.SetCell(row, engine::kColumnMac, engine::kZeroHardwareText);
            }
        }
        // The host's own mDNS name only where neither NetBIOS nor DNS gave one.
        if (rows.GetCell(row, engine::kColumnHostName).isEmpty()) {
            const auto named = mdnsNames.constFind(rows.RowAddress(row));
            if (named != mdnsNames.constEnd()) {
                rows.SetCell(row, engine::kColumnHostName, *named);
            }
        }
        const QString mac = rows.GetCell(row, engine::kColumnMac);
        if (vendors != nullptr && !LacksHardwareAddress(mac)) {
            rows.SetCell(row, engine::kColumnVendor, vendors->VendorOfText(mac));
        }
    }
}

// Each row gets what its host announced; the list merges it with what
// other sources give.
void GiveEvidence(engine::ResultRows& rows,
                  const QHash<QString, engine::DeviceEvidence>& announced) {
    for (auto found = announced.constBegin(); found != announced.constEnd(); ++found) {
        const int row = rows.FindResultRow(found.key());
        if (row >= 0 && !found->IsEmpty()) {
            rows.SetRowEvidence(row, *found);
        }
    }
}

}  // namespace

void FinishHostInfo(TNbt& nbt, const NeighbourSnapshot* neighbours) {
    if (engine::ResultRows* rows = nbt.ListView()) {
        if (neighbours != nullptr) {
            IdentifyBeyondNetBios(*rows, *neighbours, nbt.Vendors(), nbt.MdnsNames(),
                                  nbt.ZeroMacHosts());
            GiveEvidence(*rows, nbt.Announced().Evidence());
        }
        const int count = rows->RowCount();
        for (int row = 0; row < count; ++row) {
            const QString& filler = rows->RowMark(row) != engine::kMarkNoReply
                                        ? engine::kNotAvailableText
                                        : engine::kNoReplyText;
            for (int column = engine::kColumnWorkGroup; column <= engine::kColumnMac; ++column) {
                if (rows->GetCell(row, column).isEmpty()) {
                    rows->SetCell(row, column, filler);
                }
            }
        }
    }
    if (nbt.OnFinished()) {
        nbt.OnFinished()();
    }
    if (!settings::OptionsSetting.ScanPort && nbt.Display() != nullptr) {
        nbt.Display()->ScanFinished();
    }
}

}  // namespace vantor::hostinfo
