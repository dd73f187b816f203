#include "cli/ScanInput.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "app/CustomList.h"
#include "app/LocalSubnets.h"
#include "engine/IpAddress.h"
#include "settings/Global.h"

namespace vantor::cli {

using settings::OptionsSetting;

namespace {

// An empty file gives every key its default.
const QString kNoSettingsFile = QStringLiteral("/dev/null");

// Why a file named on the command line cannot be read, or nothing.
std::optional<QString> UnreadableFile(const QString& path, const QString& what) {
    const QFileInfo info(path);
    QString reason;
    if (!info.exists()) {
        reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    } else if (info.isDir()) {
        reason = QString::fromLocal8Bit(std::strerror(EISDIR));
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        reason = file.errorString();
    }
    return QStringLiteral("cannot read the %1 \"%2\": %3").arg(what, path, reason);
}

void ApplyOptions(const CommandLineRequest& request) {
    if (request.threads) {
        OptionsSetting.ScanThread = *request.threads;
    }
    if (request.ipTimeout) {
        OptionsSetting.IPTimeout = *request.ipTimeout;
    } else if (request.settingsPath.isEmpty()) {
        OptionsSetting.IPTimeout = kCommandLineTimeoutMs;
    }
    if (request.inFlight) {
        OptionsSetting.SweepInFlight = *request.inFlight;
    }
    if (request.portTimeout) {
        OptionsSetting.PortTimeout = *request.portTimeout;
    }
    // Only answering hosts unless asked, as fping -a and nmap -sn list them.
    OptionsSetting.ShowDeadHost = request.showDeadHosts;
    if (request.onlyScanIP) {
        OptionsSetting.OnlyScanIP = *request.onlyScanIP;
    }
    if (request.scanPort) {
        OptionsSetting.ScanPort = *request.scanPort;
    }
    if (!request.ports.isEmpty()) {
        OptionsSetting.Port = request.ports;
    }
    if (request.netbiosOnly) {
        OptionsSetting.ExtendedHostInfo = false;
    }
    if (request.noKinds) {
        OptionsSetting.IdentifyKinds = false;
    }
}

bool AddAll(TargetSet& targets, const QStringList& texts, const QString& source,
            CommandLineIo& io) {
    for (const QString& text : texts) {
        QString error;
        if (!targets.Add(text, &error)) {
            SayError(io, source.isEmpty() ? error : source + QStringLiteral(": ") + error);
            return false;
        }
    }
    return true;
}

bool AddTargetsFile(TargetSet& targets, const QString& path, CommandLineIo& io) {
    QFile file;
    QIODevice* device = io.in;
    QString source = QStringLiteral("standard input");
    if (path != QLatin1String("-")) {
        if (auto problem = UnreadableFile(path, QStringLiteral("targets file"))) {
            SayError(io, *problem);
            return false;
        }
        file.setFileName(path);
        file.open(QIODevice::ReadOnly);
        device = &file;
        source = QStringLiteral("\"%1\"").arg(path);
    }
    QString error;
    if (device == nullptr) {
        SayError(io, QStringLiteral("no standard input to read targets from"));
        return false;
    }
    const auto lines = ReadTargetLines(*device, &error);
    if (!lines) {
        SayError(io, source + QStringLiteral(": ") + error);
        return false;
    }
    return AddAll(targets, *lines, source, io);
}

bool AddListFile(TargetSet& targets, const QString& path, CommandLineIo& io) {
    if (auto problem = UnreadableFile(path, QStringLiteral("list file"))) {
        SayError(io, *problem);
        return false;
    }
    const app::LoadedCustomList list = app::ReadCustomList(path);
    if (!list.message.isEmpty()) {
        SayError(io, list.message);
    }
    const QStringList& addresses = list.addresses;
    if (addresses.isEmpty()) {
        SayError(io, QStringLiteral("the list file \"%1\" holds no addresses (it needs an [%2] "
                                    "section with a %3 above 0)")
                         .arg(path, app::kListSection, app::kListCountKey));
        return false;
    }
    return AddAll(targets, addresses, QStringLiteral("\"%1\"").arg(path), io);
}

// The subnets of the interfaces asked for by name, and of every one with
// --local; a subnet wider than a /16 is narrowed, and the user told so.
bool AddInterfaceSubnets(TargetSet& targets, const CommandLineRequest& request, CommandLineIo& io) {
    if (request.interfaces.isEmpty() && !request.localSubnets) {
        return true;
    }
    const std::vector<app::LocalSubnet> subnets = app::LocalSubnets();
    QStringList names;
    for (const app::LocalSubnet& subnet : subnets) {
        if (!names.contains(subnet.interfaceName)) {
            names << subnet.interfaceName;
        }
    }
    const QString upText = names.isEmpty()
                               ? QStringLiteral("none is, loopback aside")
                               : QStringLiteral("up: ") + names.join(QStringLiteral(", "));
    for (const QString& name : request.interfaces) {
        if (!names.contains(name)) {
            SayError(io, QStringLiteral("no interface \"%1\" is up with an IPv4 address (%2)")
                             .arg(Excerpt(name), upText));
            return false;
        }
    }
    if (request.localSubnets && subnets.empty()) {
        SayError(io,
                 QStringLiteral("--local: no interface but loopback is up with an IPv4 address"));
        return false;
    }
    for (const app::LocalSubnet& subnet : subnets) {
        if (!request.localSubnets && !request.interfaces.contains(subnet.interfaceName)) {
            continue;
        }
        if (subnet.Narrowed()) {
            SayError(io, subnet.NarrowingNote());
        }
        QString error;
        const QString range = engine::IntToIP(subnet.first) + u'-' + engine::IntToIP(subnet.last);
        if (!targets.Add(range, &error)) {
            SayError(io, error);
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadSettings(const CommandLineRequest& request, CommandLineIo& io) {
    if (!request.settingsPath.isEmpty()) {
        if (auto problem = UnreadableFile(request.settingsPath, QStringLiteral("settings file"))) {
            SayError(io, *problem);
            return false;
        }
    }
    // A file refused for its size leaves the defaults; the run goes on.
    if (const auto note = settings::LoadSaveOptionsAt(
            request.settingsPath.isEmpty() ? kNoSettingsFile : request.settingsPath, true,
            nullptr)) {
        SayError(io, *note);
    }
    ApplyOptions(request);
    return true;
}

std::optional<TargetSet> CollectTargets(const CommandLineRequest& request, CommandLineIo& io) {
    TargetSet targets;
    if (!AddAll(targets, request.targets, {}, io) || !AddInterfaceSubnets(targets, request, io)) {
        return std::nullopt;
    }
    for (const QString& path : request.targetsFiles) {
        if (!AddTargetsFile(targets, path, io)) {
            return std::nullopt;
        }
    }
    if (!request.listPath.isEmpty() && !AddListFile(targets, request.listPath, io)) {
        return std::nullopt;
    }
    QString error;
    if (!targets.Finish(&error)) {
        SayError(io, error);
        return std::nullopt;
    }
    return targets;
}

}  // namespace vantor::cli
