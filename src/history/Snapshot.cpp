#include "history/Snapshot.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include "net/NeighbourTable.h"
#include "settings/Global.h"

namespace vantor::history {

std::vector<SavedHost> HostsOf(const engine::ResultRows& rows) {
    std::vector<SavedHost> hosts;
    hosts.reserve(static_cast<std::size_t>(rows.RowCount()));
    for (int row = 0; row < rows.RowCount(); ++row) {
        bool ok = false;
        const QHostAddress address(rows.RowAddress(row));
        const std::uint32_t number = address.toIPv4Address(&ok);
        if (!ok) {
            continue;
        }
        SavedHost host;
        host.address = number;
        const int mark = rows.RowMark(row);
        host.answered = mark != engine::kMarkNoReply;
        host.answer = mark == engine::kMarkReplied   ? kAnswerEcho
                      : mark == engine::kMarkArpOnly ? kAnswerArp
                                                     : kAnswerNone;
        host.vendor = rows.GetCell(row, engine::kColumnVendor);
        host.workgroup = rows.GetCell(row, engine::kColumnWorkGroup);
        host.hostName = rows.GetCell(row, engine::kColumnHostName);
        host.user = rows.GetCell(row, engine::kColumnUser);
        host.mac = rows.GetCell(row, engine::kColumnMac);
        host.ports = rows.GetCell(row, engine::kColumnPort);
        host.hwAddress = SavedHardwareAddress(host.mac);
        hosts.push_back(std::move(host));
    }
    return hosts;
}

QString SavedHardwareAddress(const QString& macCell) {
    const std::optional<net::HardwareAddress> address = net::ParseHardwareAddress(macCell);
    constexpr std::uint8_t kGroupBit = 0x01;
    if (!address || *address == net::HardwareAddress{} || ((*address)[0] & kGroupBit) != 0) {
        return {};
    }
    return net::FormatHardwareAddress(*address);
}

QString CurrentSettingsJson() {
    using settings::OptionsSetting;
    const QJsonObject object{
        {QStringLiteral("threads"), OptionsSetting.ScanThread.Load()},
        {QStringLiteral("ipTimeoutMs"), OptionsSetting.IPTimeout.Load()},
        {QStringLiteral("portTimeoutMs"), OptionsSetting.PortTimeout.Load()},
        {QStringLiteral("onlyScanIP"), OptionsSetting.OnlyScanIP.Load()},
        {QStringLiteral("scanPorts"), OptionsSetting.ScanPort.Load()},
        {QStringLiteral("ports"), OptionsSetting.ScanPort ? OptionsSetting.Port : QString()},
        {QStringLiteral("showDeadHosts"), OptionsSetting.ShowDeadHost.Load()},
        {QStringLiteral("extendedHostInfo"), OptionsSetting.ExtendedHostInfo.Load()},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace vantor::history
