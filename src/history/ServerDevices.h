#pragma once

// The device inventory on a PostgreSQL server, read and edited through Qt's
// driver: the same records as a file's (Devices.h, Presence.h), a handful
// of rows at a time.

#include <QSqlDatabase>
#include <functional>
#include <vector>

#include "history/Devices.h"
#include "history/Fault.h"
#include "history/Presence.h"

namespace vantor::history {

// How a fault of the connection is told (the caller knows the connection).
using ServerFaultOf = std::function<Fault(const QSqlError&)>;

// Which devices a read gives.
enum class DeviceSelection { All, KeysOnly, Marked, OneKey };

// Every site keeps its own devices, as in a file: each function below reads
// or writes one site's.
Fault ReadServerDevices(const QSqlDatabase& db, const ServerFaultOf& faultOf, const QString& site,
                        DeviceSelection selection, DeviceIndex* devices, const QString& key = {});
// As EditDevice, inside the caller's transaction.
Fault EditServerDevice(const QSqlDatabase& db, const ServerFaultOf& faultOf, const QString& site,
                       const QString& target, const DeviceEdit& edit);
// As ReadPresence.
Fault ReadServerPresence(const QSqlDatabase& db, const ServerFaultOf& faultOf, const QString& site,
                         const Device& device, std::vector<Sighting>* sightings);

}  // namespace vantor::history
