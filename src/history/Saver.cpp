#include "history/Saver.h"

#include "settings/Global.h"

namespace vantor::history {

static_assert(kDefaultKeptScans == settings::kDefaultHistoryScans,
              "a history without the setting keeps what the setting's default keeps");

QString MessageFor(Database& db, const Fault& fault, bool saving) {
    const QString moved = db.TakeMovedAside();
    if (fault) {
        return saving ? SaveFaultMessage(fault, db.Path()) : FaultMessage(fault, db.Path());
    }
    if (!moved.isEmpty()) {
        return QStringLiteral(
                   "The scan history in \"%1\" was damaged; it was moved to \"%2\" and a new "
                   "one was made.")
            .arg(db.Path(), moved);
    }
    return {};
}

Saver::Saver(QString databasePath, QString site, QString localCopy)
    : path_(std::move(databasePath)),
      localCopy_(std::move(localCopy)),
      site_(std::move(site)),
      thread_([this] { Run(); }) {}

QString Saver::Path() const {
    const std::lock_guard lock(mutex_);
    return path_;
}

void Saver::Relocate(const QString& location, const QString& localCopy) {
    const std::lock_guard lock(mutex_);
    path_ = location;
    localCopy_ = localCopy;
}

Saver::~Saver() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

std::chrono::milliseconds Saver::LockWaitSoFar() const {
    const auto start = lockWaitStart_.load();
    if (start == 0) {
        return {};
    }
    const auto since =
        std::chrono::steady_clock::now() -
        std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(start));
    return std::chrono::duration_cast<std::chrono::milliseconds>(since);
}

void Saver::Post(std::function<void(Database&)> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        wheres_.push_back({path_, localCopy_});
    }
    wake_.notify_one();
}

void Saver::Run() {
    std::unique_ptr<Database> db;
    for (;;) {
        std::function<void(Database&)> job;
        Where where;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                local_.reset();  // its connection belongs to this thread
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            where = std::move(wheres_.front());
            wheres_.pop_front();
        }
        Reach(db, where);
        lockWaitStart_ = 0;
        job(*db);
    }
}

void Saver::Reach(std::unique_ptr<Database>& db, const Where& where) {
    if (!db || db->Path() != where.location) {
        db.reset();
        prepared_.reset();  // a baseline of the other history
        db = std::make_unique<Database>(where.location);
        if (!site_.isEmpty()) {
            db->SetSite(site_);
        }
        db->OnLockWait([this] {
            std::chrono::steady_clock::rep none = 0;
            lockWaitStart_.compare_exchange_strong(
                none, std::chrono::steady_clock::now().time_since_epoch().count());
        });
    }
    if (where.localCopy.isEmpty()) {
        local_.reset();
    } else if (!local_ || local_->Path() != where.localCopy) {
        local_ = std::make_unique<Database>(where.localCopy);
        local_->SetSite(db->Site());
    }
}

void Saver::PrepareBaseline(const QString& targetKey) {
    Post([this, targetKey](Database& db) {
        Fault fault;
        auto baseline = db.Baseline(targetKey, 0, &fault);
        if (fault) {
            prepared_.reset();  // read again when saving
            return;
        }
        prepared_ = Prepared{db.Site(), targetKey, {}};
        if (baseline) {
            prepared_->baseline = CompactOf(*std::move(baseline));
        }
    });
}

std::optional<CompactScan> Saver::TakeBaseline(Database& db, const ScanRecord& record,
                                               Fault* fault) {
    const QString& site = record.site.isEmpty() ? db.Site() : record.site;
    const QString& targetKey = record.targetKey;
    std::optional<Prepared> prepared = std::exchange(prepared_, std::nullopt);
    if (prepared && prepared->targetKey == targetKey && prepared->site == site) {
        const qint64 latest = db.BaselineId(site, targetKey, fault);
        if (*fault) {
            return std::nullopt;
        }
        if (latest == (prepared->baseline ? prepared->baseline->id : 0)) {
            return std::move(prepared->baseline);
        }
    }
    auto baseline = db.Baseline(site, targetKey, 0, fault);
    return baseline ? std::optional<CompactScan>(CompactOf(*std::move(baseline))) : std::nullopt;
}

// The changes against the baseline, each host that arrived looked up in the
// inventory before this scan through seen; a fault reading them leaves the
// scan without a baseline.
ScanChanges Saver::ChangesAgainstBaseline(Database& db, const ScanRecord& record,
                                          const SeenBefore& seen, const DeviceKeys* keys,
                                          Fault* fault) {
    const auto baseline = TakeBaseline(db, record, fault);
    if (*fault) {
        return Compare(nullptr, record);
    }
    return baseline ? Compare(*baseline, record, seen, keys) : Compare(nullptr, record, seen, keys);
}

std::future<SaveOutcome> Saver::Save(ScanRecord record, int keptScans) {
    auto promise = std::make_shared<std::promise<SaveOutcome>>();
    auto future = promise->get_future();
    Post([this, promise, record = std::move(record), keptScans](Database& db) mutable {
        db.SetKeptScans(keptScans);
        if (record.site.isEmpty()) {
            record.site = db.Site();
        }
        Fault fault;
        // The scans kept earlier go first, so that the shared history has
        // every site's scans in the order they were made.
        if (local_) {
            local_->SetKeptScans(keptScans);
            fault = SendUnsent(*local_, db).fault;
        }
        SaveOutcome outcome = fault ? SaveOutcome{} : SaveHere(db, record, &fault);
        if (fault && local_) {
            outcome = KeepLocally(record, fault, db.Path());
        }
        promise->set_value(std::move(outcome));
    });
    return future;
}

SaveOutcome Saver::SaveHere(Database& db, ScanRecord& record, Fault* fault) {
    SaveOutcome outcome;
    // Worked out once for the comparison and the inventory's update.
    const DeviceKeys keys(record.hosts);
    Fault lookupFault;
    const SeenBefore seen = [&db, &lookupFault, &record](const QString& key) {
        return !lookupFault && db.HasDevice(record.site, key, &lookupFault);
    };
    outcome.changes = ChangesAgainstBaseline(db, record, seen, &keys, fault);
    if (!*fault && lookupFault) {
        *fault = lookupFault;
        outcome.changes = Compare(nullptr, record);
    }
    if (!*fault) {
        *fault = db.Save(record, &outcome.changes, &keys);
    }
    outcome.saved = !*fault;
    outcome.scanId = record.id;
    outcome.message = MessageFor(db, *fault, true);
    return outcome;
}

SaveOutcome Saver::KeepLocally(ScanRecord& record, const Fault& fault, const QString& location) {
    SaveOutcome outcome;
    record.id = 0;
    record.unsent = true;
    const Fault localFault = SaveCompared(*local_, record, &outcome.changes);
    outcome.saved = !localFault;
    outcome.keptLocally = outcome.saved;
    outcome.scanId = record.id;
    outcome.message =
        localFault ? MessageFor(*local_, localFault, true) : KeptLocallyMessage(fault, location);
    return outcome;
}

void Saver::SetSite(const QString& site) {
    Post([this, site](Database& db) {
        site_ = site;
        db.SetSite(site);
        if (local_) {
            local_->SetSite(site);
        }
    });
}

std::future<SendOutcome> Saver::SendWaiting() {
    auto promise = std::make_shared<std::promise<SendOutcome>>();
    auto future = promise->get_future();
    Post([this, promise](Database& db) {
        promise->set_value(local_ ? SendUnsent(*local_, db) : SendOutcome{});
    });
    return future;
}

std::future<SaveOutcome> Saver::CompareOnly(const ScanRecord& record) {
    auto promise = std::make_shared<std::promise<SaveOutcome>>();
    auto future = promise->get_future();
    Post([this, promise, record](Database& db) {
        SaveOutcome outcome;
        Fault fault = db.Devices(&outcome.devices, true);
        const SeenBefore seen = [&outcome](const QString& key) {
            return outcome.devices.contains(key);
        };
        outcome.changes = fault ? Compare(nullptr, record)
                                : ChangesAgainstBaseline(db, record, seen, nullptr, &fault);
        outcome.message = MessageFor(db, fault);
        promise->set_value(std::move(outcome));
    });
    return future;
}

}  // namespace vantor::history
