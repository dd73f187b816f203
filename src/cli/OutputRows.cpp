#include "cli/OutputRows.h"

#include <algorithm>

#include "cli/TerminalText.h"
#include "engine/IpAddress.h"

namespace vantor::cli {

OutputRows::OutputRows(const engine::ResultRows& rows, bool withDeadHosts, CellCleaning cleaning)
    : rows_(rows), cleaning_(cleaning) {
    std::vector<std::pair<std::uint32_t, int>> keyed;
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (withDeadHosts || rows.RowMark(row) != engine::kMarkNoReply) {
            keyed.emplace_back(engine::IPToInt(rows.RowAddress(row)), row);
        }
    }
    // A stopped sweep leaves its rows in reply order.
    std::stable_sort(keyed.begin(), keyed.end());
    order_.reserve(keyed.size());
    for (const auto& [address, row] : keyed) {
        order_.push_back(row);
    }
}

QString OutputRows::RowAddress(int row) const {
    return Clean(rows_.RowAddress(order_.at(static_cast<std::size_t>(row))));
}

int OutputRows::RowMark(int row) const {
    return rows_.RowMark(order_.at(static_cast<std::size_t>(row)));
}

QString OutputRows::GetCell(int row, int column) const {
    return Clean(rows_.GetCell(order_.at(static_cast<std::size_t>(row)), column));
}

engine::DeviceEvidence OutputRows::RowEvidence(int row) const {
    engine::DeviceEvidence evidence = rows_.RowEvidence(order_.at(static_cast<std::size_t>(row)));
    for (QString& service : evidence.services) {
        service = Clean(service);
    }
    for (QString* text :
         {&evidence.txtModel, &evidence.txtModelService, &evidence.upnp.friendlyName,
          &evidence.upnp.manufacturer, &evidence.upnp.modelName, &evidence.upnp.deviceType,
          &evidence.sshBanner}) {
        *text = Clean(*text);
    }
    for (engine::HttpEvidence& page : evidence.http) {
        for (QString* text : {&page.title, &page.server, &page.tlsSubject}) {
            *text = Clean(*text);
        }
    }
    return evidence;
}

int OutputRows::FindResultRow(const QString& address) const {
    for (int row = 0; row < RowCount(); ++row) {
        if (RowAddress(row) == address) {
            return row;
        }
    }
    return -1;
}

int OutputRows::RepliedCount() const {
    return static_cast<int>(std::count_if(order_.begin(), order_.end(), [this](int row) {
        return rows_.RowMark(row) != engine::kMarkNoReply;
    }));
}

QString OutputRows::Clean(const QString& text) const {
    return cleaning_ == CellCleaning::ForTerminal ? TerminalSafe(text) : WithoutNul(text);
}

}  // namespace vantor::cli
