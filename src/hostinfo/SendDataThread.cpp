#include "SendDataThread.h"

#include <chrono>

#include "engine/ScanDisplay.h"
#include "hostinfo/Nbtstat.h"
#include "hostinfo/NodeStatus.h"
#include "platform/MainThread.h"
#include "settings/Global.h"

namespace vantor::hostinfo {

TSendDataThread::TSendDataThread(TNbt& nbt, PassSettings settings,
                                 std::shared_ptr<platform::NamedEvent> waitAck, LookupPool& lookups)
    : nbt_(nbt), settings_(std::move(settings)), waitAck_(std::move(waitAck)), lookups_(lookups) {}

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
bool TSendDataThread::VisitRow(int index, int progressStep, RowVisit& visit) {
    bool live = false;
    const bool ran = platform::RunOnMainThread([&] {
        TNbt* nbt = LiveNbt();
        if (nbt == nullptr) {
            return;
        }
        live = true;
        if (nbt->Display() != nullptr) {
            nbt->Display()->AdvanceProgress(progressStep);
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

bool TSendDataThread::QueryNetBios(const QString& address) {
    bool live = false;
    const bool ran = platform::RunOnMainThread([&] {
        if (TNbt* nbt = LiveNbt()) {
            live = true;
            nbt->SendQuery(NodeStatusRequest, address);
        }
    });
    if (!ran || !live) {
        return false;
    }
    // An answer that came late for an earlier host may have set the event
    // already; that only shortens this wait, as the answer is parsed anyway.
    waitAck_->Wait(std::chrono::milliseconds(settings_.waitTime));
    waitAck_->Reset();
    return true;
}

void TSendDataThread::FinishOnMainThread() {
    platform::RunOnMainThread([this] {
        if (TNbt* nbt = LiveNbt()) {
            FinishHostInfo(*nbt);
        }
    });
}

void TSendDataThread::Run() {
    int count = 0;
    if (!TakeRowCount(count)) {
        return;
    }
    const int progressStep = count > 0 ? engine::kProgressMax / count : 0;
    for (int index = 0; index < count; ++index) {
        if (StopRequested()) {
            break;
        }
        RowVisit visit;
        if (!VisitRow(index, progressStep, visit)) {
            return;
        }
        if (!visit.exists || visit.mark == 0) {
            continue;
        }
        if (SameSubnet(settings_.localIP, visit.address, settings_.maskSource)) {
            if (!QueryNetBios(visit.address)) {
                return;
            }
        } else {
            lookups_.Start(visit.address, settings_.nameWriter);
        }
    }
    FinishOnMainThread();
}

void FinishHostInfo(TNbt& nbt) {
    if (engine::ResultRows* rows = nbt.ListView()) {
        const int count = rows->RowCount();
        for (int row = 0; row < count; ++row) {
            const QString& filler =
                rows->RowMark(row) == engine::kMarkReplied ? kNotAvailableText : kNoReplyText;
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
