#include "cli/DevicesRun.h"

#include <QFile>

#include "cli/DeviceFormats.h"
#include "cli/ExitStatus.h"
#include "cli/HistoryRun.h"
#include "cli/OutputSink.h"
#include "cli/TerminalText.h"
#include "history/Database.h"
#include "history/Saver.h"

namespace vantor::cli {
namespace {

using Edits = std::vector<std::pair<QString, history::DeviceEdit>>;

// The edits the options ask for; false (with the message said) when a
// target is neither a hardware address nor an IPv4 address.
bool EditsOf(const DeviceRequest& devices, Edits* edits, CommandLineIo& io) {
    const auto usable = [&](const QString& target, const QString& option) {
        if (history::HardwareKeyOf(target) || history::Ipv4Of(target)) {
            return true;
        }
        SayError(io, QStringLiteral("--%1: \"%2\" is neither a device's hardware address nor an "
                                    "IPv4 address")
                         .arg(option, target));
        return false;
    };
    for (const QString& label : devices.labels) {
        const qsizetype equals = label.indexOf(QLatin1Char('='));
        const QString target = label.left(equals).trimmed();
        if (!usable(target, QStringLiteral("label"))) {
            return false;
        }
        history::DeviceEdit edit;
        edit.label = label.mid(equals + 1);
        edits->emplace_back(target, edit);
    }
    for (const QString& target : devices.knowns) {
        if (!usable(target.trimmed(), QStringLiteral("known"))) {
            return false;
        }
        history::DeviceEdit edit;
        edit.known = true;
        edits->emplace_back(target.trimmed(), edit);
    }
    return true;
}

// The import's rows first, so that a label given beside it wins. *partial
// is set when some rows were left out (they are told).
bool ImportEdits(const QString& path, Edits* edits, bool* partial, CommandLineIo& io) {
    if (path.isEmpty()) {
        return true;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        SayError(io, QStringLiteral("cannot read \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    const DeviceImport import = ReadDeviceImport(file.readAll());
    for (const QString& why : import.unusable) {
        SayError(io, QStringLiteral("%1, %2: row left out").arg(path, why));
    }
    *partial = !import.unusable.isEmpty();
    for (const ImportedDevice& row : import.rows) {
        edits->emplace_back(row.target, row.edit);
    }
    return true;
}

int WriteDevices(const QString& path, const QByteArray& bytes, CommandLineIo& io) {
    OutputSink sink(io.out);
    std::optional<QString> failure = sink.Open(path, false);
    if (!failure) {
        failure = sink.Write(bytes);
    }
    if (!failure) {
        failure = sink.Finish();
    }
    if (failure) {
        SayError(io, *failure);
        return kExitWriteFailed;
    }
    return kExitSuccess;
}

}  // namespace

int RunDevices(const CommandLineRequest& request, const DeviceRequest& devices, CommandLineIo& io) {
    Edits edits;
    bool partial = false;
    if (!ImportEdits(devices.importPath, &edits, &partial, io) || !EditsOf(devices, &edits, io)) {
        return kExitBadInput;
    }
    history::Database db(HistoryPathOf(request));
    db.SetSite(SiteOf(request));
    if (!edits.empty()) {
        const history::Fault fault = db.EditDevices(edits);
        if (const QString message = history::MessageFor(db, fault, false); !message.isEmpty()) {
            SayError(io, message);
        }
        if (fault) {
            return kExitNotSaved;
        }
    }
    int exitCode = partial ? kExitBadInput : kExitSuccess;
    if (devices.exportPath.isEmpty() && !devices.list) {
        return exitCode;
    }
    history::DeviceIndex index;
    const history::Fault fault = db.Devices(&index);
    if (const QString message = history::MessageFor(db, fault); !message.isEmpty()) {
        SayError(io, message);
    }
    if (fault) {
        return kExitBadInput;
    }
    const std::vector<history::Device> sorted = SortedDevices(index);
    if (!devices.exportPath.isEmpty()) {
        const int written = WriteDevices(devices.exportPath, DevicesAsExchangeCsv(sorted), io);
        exitCode = exitCode == kExitSuccess ? written : exitCode;
    }
    if (devices.list) {
        const bool toTerminal = request.outputPath.isEmpty() && io.outIsTerminal;
        const CellCleaner clean = [toTerminal](const QString& text) {
            return toTerminal ? TerminalSafe(text) : WithoutNul(text);
        };
        const int written =
            WriteDevices(request.outputPath, DeviceListAs(request.format, sorted, clean), io);
        exitCode = exitCode == kExitSuccess ? written : exitCode;
    }
    return exitCode;
}

}  // namespace vantor::cli
