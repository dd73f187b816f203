#include "history/Outbox.h"

#include "history/ServerLocation.h"

namespace vantor::history {

Fault SaveCompared(Database& db, ScanRecord& record, ScanChanges* changes) {
    if (record.site.isEmpty()) {
        record.site = db.Site();
    }
    const DeviceKeys keys(record.hosts);
    Fault fault;
    const auto baseline = db.Baseline(record.site, record.targetKey, 0, &fault);
    if (fault) {
        return fault;
    }
    Fault lookupFault;
    const SeenBefore seen = [&](const QString& key) {
        return !lookupFault && db.HasDevice(record.site, key, &lookupFault);
    };
    ScanChanges compared = Compare(baseline ? &*baseline : nullptr, record, seen, &keys);
    if (lookupFault) {
        return lookupFault;
    }
    fault = db.Save(record, &compared, &keys);
    if (changes != nullptr) {
        *changes = std::move(compared);
    }
    return fault;
}

SendOutcome SendUnsent(Database& local, Database& shared) {
    SendOutcome outcome;
    const std::vector<qint64> ids = local.Unsent(&outcome.fault);
    outcome.waiting = static_cast<int>(ids.size());
    for (const qint64 id : ids) {
        if (outcome.fault) {
            break;
        }
        auto record = local.Load(id, &outcome.fault);
        if (!record) {
            break;
        }
        record->id = 0;
        record->unsent = false;
        outcome.fault = SaveCompared(shared, *record);
        if (!outcome.fault) {
            outcome.fault = local.MarkSent(id);
        }
        if (!outcome.fault) {
            ++outcome.sent;
            --outcome.waiting;
        }
    }
    return outcome;
}

// The shared history's faults are told by their kind; whatever it is, the
// scan waits here.
QString KeptLocallyMessage(const Fault& fault, const QString& location) {
    QString why;
    if (fault.kind == FaultKind::NewerSchema) {
        why = QStringLiteral(
            "The scan history \"%1\" was made by a newer version of the program and is not "
            "written");
    } else if (fault.kind == FaultKind::Authentication) {
        why = QStringLiteral(
            "The scan history \"%1\" refused the user or its password (libpq reads passwords "
            "from ~/.pgpass or the file PGPASSFILE names)");
    } else {
        why = QStringLiteral("The scan history \"%1\" could not be reached");
    }
    why = why.arg(ShownLocation(location));
    if (!fault.text.isEmpty()) {
        why += QStringLiteral(" (%1)").arg(fault.text);
    }
    return why +
           QStringLiteral("; the scan is kept on this computer and sent there when it can be.");
}

}  // namespace vantor::history
