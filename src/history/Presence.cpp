#include "history/Presence.h"

#include <sqlite3.h>

#include "history/HostRows.h"

namespace vantor::history {

Fault ReadPresence(sqlite3* handle, const QString& site, const Device& device,
                   std::vector<Sighting>* sightings) {
    // ?1 the hardware address (empty for a device keyed by address), ?2 the
    // last address, ?3 the site.
    const Statement statement = Prepare(
        handle,
        "SELECT s.started_at, (SELECT h.address FROM host h WHERE h.scan_id = s.id AND "
        "h.answered <> 0 AND CASE WHEN ?1 <> '' THEN h.hw_address = ?1 ELSE h.address = ?2 END "
        "LIMIT 1) AS answered_at FROM scan s WHERE s.site = ?3 AND (answered_at IS NOT NULL OR "
        "EXISTS (SELECT 1 FROM host h WHERE h.scan_id = s.id AND h.address = ?2)) ORDER BY "
        "s.started_at, s.id");
    if (!statement) {
        return FaultOf(handle);
    }
    sqlite3_stmt* raw = statement.get();
    int result = BindText(raw, 1, device.hwAddress) | BindText(raw, 3, site);
    result |=
        device.address ? sqlite3_bind_int64(raw, 2, *device.address) : sqlite3_bind_null(raw, 2);
    if (result != SQLITE_OK) {
        return FaultOf(handle);
    }
    sightings->clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        Sighting sighting;
        sighting.startedAt = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(raw, 0), Qt::UTC);
        if (sqlite3_column_type(raw, 1) != SQLITE_NULL) {
            sighting.answeredAt = static_cast<std::uint32_t>(sqlite3_column_int64(raw, 1));
        }
        sightings->push_back(sighting);
    }
    return step == SQLITE_DONE ? Fault{} : FaultOf(handle);
}

}  // namespace vantor::history
