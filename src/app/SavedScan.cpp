#include "app/SavedScan.h"

#include <QHostAddress>
#include <algorithm>

#include "app/HistoryListModel.h"
#include "app/ResultModel.h"

namespace vantor::app {
namespace {

int MarkOf(const history::SavedHost& host) {
    if (!host.answered) {
        return engine::kMarkNoReply;
    }
    return host.answer == history::kAnswerArp ? engine::kMarkArpOnly : engine::kMarkReplied;
}

bool IsDotted(const QString& text) {
    return QHostAddress(text).protocol() == QAbstractSocket::IPv4Protocol;
}

}  // namespace

void ShowSavedRows(ResultModel& rows, const history::ScanRecord& scan) {
    rows.RemoveAll();
    rows.ResetSortState();
    for (const history::SavedHost& host : scan.hosts) {
        AddSavedHostRow(rows, host);
    }
    rows.FlushPendingRows();
}

int AddSavedHostRow(ResultModel& rows, const history::SavedHost& host) {
    const int row = rows.AddResultRow(QHostAddress(host.address).toString(), MarkOf(host));
    const std::pair<int, const QString*> cells[] = {
        {engine::kColumnWorkGroup, &host.workgroup}, {engine::kColumnHostName, &host.hostName},
        {engine::kColumnUser, &host.user},           {engine::kColumnMac, &host.mac},
        {engine::kColumnPort, &host.ports},          {engine::kColumnVendor, &host.vendor}};
    for (const auto& [column, text] : cells) {
        rows.SetCell(row, column, *text);
    }
    return row;
}

QString SavedScanCaption(const history::ScanRecord& scan, bool deleted) {
    return QStringLiteral("Saved scan of %1, %2%3 (read-only%4)")
        .arg(ListedTime(scan.startedAt), scan.targets,
             scan.partial ? QStringLiteral(", stopped") : QString(),
             deleted ? QStringLiteral(", deleted from the history") : QString());
}

std::pair<QString, QString> SavedScanRange(const history::ScanRecord& scan) {
    const QStringList ends = scan.targets.split(QLatin1Char('-'));
    if (ends.size() == 2 && IsDotted(ends[0]) && IsDotted(ends[1])) {
        return {ends[0], ends[1]};
    }
    if (scan.hosts.empty()) {
        return {};
    }
    const auto [lowest, highest] =
        std::minmax_element(scan.hosts.begin(), scan.hosts.end(),
                            [](const history::SavedHost& a, const history::SavedHost& b) {
                                return a.address < b.address;
                            });
    return {QHostAddress(lowest->address).toString(), QHostAddress(highest->address).toString()};
}

}  // namespace vantor::app
