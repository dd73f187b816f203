#include "cli/WakeRun.h"

#include <optional>

#include "app/WakeUp.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryRun.h"
#include "history/Database.h"
#include "history/Saver.h"

namespace vantor::cli {
namespace {

// The device last seen at the address that has a hardware address.
std::optional<QString> FromDevices(const history::DeviceIndex& devices, std::uint32_t address) {
    const history::Device* latest = nullptr;
    for (const history::Device& device : devices) {
        if (device.address == address && !device.hwAddress.isEmpty() &&
            (latest == nullptr || device.lastSeen > latest->lastSeen)) {
            latest = &device;
        }
    }
    return latest != nullptr ? std::optional(latest->hwAddress) : std::nullopt;
}

// A history of the first layout keeps no devices, only the saved rows.
std::optional<QString> FromSavedRows(history::Database& db, std::uint32_t address,
                                     history::Fault* fault) {
    for (const history::ScanSummary& summary : db.List(fault)) {
        const std::optional<history::ScanRecord> scan = db.Load(summary.id, fault);
        if (*fault) {
            return std::nullopt;
        }
        for (const history::SavedHost& host :
             scan ? scan->hosts : std::vector<history::SavedHost>{}) {
            if (host.address == address && history::HardwareKeyOf(host.hwAddress)) {
                return host.hwAddress;
            }
        }
    }
    return std::nullopt;
}

// The hardware address the history knows for the address; nothing (with the
// reason said) when it knows none or cannot be read.
std::optional<QString> HardwareFor(const CommandLineRequest& request, const QString& target,
                                   std::uint32_t address, CommandLineIo& io) {
    history::Database db(HistoryPathOf(request));
    history::DeviceIndex devices;
    history::Fault fault = db.Devices(&devices);
    std::optional<QString> hardware = fault ? std::nullopt : FromDevices(devices, address);
    if (!hardware && !fault) {
        hardware = FromSavedRows(db, address, &fault);
    }
    if (const QString message = history::MessageFor(db, fault); !message.isEmpty()) {
        SayError(io, message);
    }
    if (!hardware && !fault) {
        SayError(io, QStringLiteral("--wake: the history knows no hardware address for %1; give "
                                    "the device's hardware address instead (--wake "
                                    "AA-BB-CC-DD-EE-FF)")
                         .arg(target));
    }
    return hardware;
}

}  // namespace

int RunWake(const CommandLineRequest& request, const QStringList& targets, CommandLineIo& io) {
    for (const QString& raw : targets) {
        const QString target = raw.trimmed();
        QString hardware;
        QString address;
        if (history::HardwareKeyOf(target)) {
            hardware = target;
        } else if (const auto ipv4 = history::Ipv4Of(target)) {
            const auto known = HardwareFor(request, target, *ipv4, io);
            if (!known) {
                return kExitBadInput;
            }
            hardware = *known;
            address = target;
        } else {
            SayError(io, QStringLiteral("--wake: \"%1\" is neither a device's hardware address "
                                        "nor an IPv4 address")
                             .arg(Excerpt(target)));
            return kExitBadInput;
        }
        const app::WakeOutcome outcome = app::WakeDevice(hardware, address);
        if (!outcome.sent) {
            SayError(io, outcome.message);
            return kExitWriteFailed;
        }
        io.out->write((outcome.message + QLatin1Char('\n')).toUtf8());
    }
    return kExitSuccess;
}

}  // namespace vantor::cli
