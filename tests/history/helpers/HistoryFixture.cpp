#include "HistoryFixture.h"

#include <QHostAddress>

namespace vantor::test {

history::ScanRecord MakeScan(const QString& targetKey, std::initializer_list<HostLine> hosts,
                             bool partial) {
    history::ScanRecord scan;
    scan.startedAt = QDateTime::currentDateTimeUtc();
    scan.endedAt = scan.startedAt.addMSecs(1500);
    scan.partial = partial;
    scan.targets = QStringLiteral("10.0.0.1-10.0.0.254");
    scan.targetKey = targetKey;
    scan.settings = QStringLiteral("{}");
    scan.source = QStringLiteral("test");
    for (const HostLine& line : hosts) {
        history::SavedHost host;
        host.address = QHostAddress(QString::fromLatin1(line.address)).toIPv4Address();
        host.answered = line.answered;
        host.answer = line.answered ? history::kAnswerEcho : history::kAnswerNone;
        host.hostName = QString::fromUtf8(line.hostName);
        host.mac = QString::fromLatin1(line.mac);
        scan.hosts.push_back(host);
    }
    return scan;
}

history::SavedHost AnsweringHost(const char* address, const char* name, const char* hardware,
                                 const char* vendor) {
    history::SavedHost host;
    host.address = QHostAddress(QString::fromLatin1(address)).toIPv4Address();
    host.answered = true;
    host.answer = history::kAnswerEcho;
    host.hostName = QString::fromUtf8(name);
    host.hwAddress = QString::fromLatin1(hardware);
    host.vendor = QString::fromUtf8(vendor);
    return host;
}

history::ScanRecord LargeScan(const QString& targetKey, int count) {
    history::ScanRecord scan = MakeScan(targetKey, {});
    scan.hosts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        history::SavedHost host;
        host.address = 0x0A000001u + static_cast<std::uint32_t>(i);
        host.answered = true;
        host.answer = history::kAnswerEcho;
        host.workgroup = QStringLiteral("WORKGROUP");
        host.hostName = QStringLiteral("host-%1.lab.example").arg(i);
        host.user = QStringLiteral("USER%1").arg(i % 50);
        host.mac = QStringLiteral("00-16-3E-%1-%2-%3")
                       .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                       .arg(i & 0xFF, 2, 16, QLatin1Char('0'));
        host.ports = QStringLiteral("22,80");
        scan.hosts.push_back(host);
    }
    return scan;
}

}  // namespace vantor::test
