#pragma once

// The device inventory on the command line: listed (--devices) as text, CSV
// or JSON, and exchanged as a CSV file of mac,address,label,notes,known
// (--export-devices, --import-devices).

#include <QByteArray>
#include <QString>
#include <vector>

#include "cli/HistoryFormats.h"
#include "cli/Request.h"
#include "history/Devices.h"

namespace vantor::cli {

// Ordered by last address, then key.
std::vector<history::Device> SortedDevices(const history::DeviceIndex& devices);

QByteArray DeviceListAs(OutputFormat format, const std::vector<history::Device>& devices,
                        const CellCleaner& clean);

// The exchange file: labels and notes exactly as stored, quoted where CSV needs it.
QByteArray DevicesAsExchangeCsv(const std::vector<history::Device>& devices);

// One usable row of an exchange file, as the edit it asks for.
struct ImportedDevice {
    QString target;  // the hardware address, or the address when there is none
    history::DeviceEdit edit;
};

struct DeviceImport {
    std::vector<ImportedDevice> rows;
    QStringList unusable;  // "line N: why", one per row left out
};

// Reads an exchange file (a first line naming the columns is skipped). A
// field left empty leaves that value of the device as it is.
DeviceImport ReadDeviceImport(const QByteArray& bytes);

}  // namespace vantor::cli
