#pragma once

// The hosts of a saved scan as a comparison reads them, in a fraction of the
// room of one SavedHost each: a host whose texts are those of the host before
// it shares them, as the hosts of a sweep without host information all do.
// A /16's baseline, read ahead while the scan runs, is then some 800 KB
// instead of 13 MB beside the scan's own copy and its result list.

#include <QDateTime>
#include <cstdint>
#include <vector>

#include "history/Record.h"

namespace vantor::history {

class CompactHosts {
public:
    void Add(SavedHost host);
    [[nodiscard]] std::size_t Size() const { return entries_.size(); }
    [[nodiscard]] std::uint32_t AddressAt(std::size_t i) const { return entries_[i].address; }
    [[nodiscard]] bool AnsweredAt(std::size_t i) const { return entries_[i].answered; }
    // The texts of the host at i (answer, names, hardware address, ...); its
    // address and answered fields are not the host's.
    [[nodiscard]] const SavedHost& TextsAt(std::size_t i) const {
        return texts_[entries_[i].texts];
    }
    // The whole host at i.
    [[nodiscard]] SavedHost At(std::size_t i) const;

private:
    struct Entry {
        std::uint32_t address = 0;
        std::uint32_t texts = 0;  // index into texts_
        bool answered = false;
    };
    std::vector<Entry> entries_;
    std::vector<SavedHost> texts_;
};

// A scan as a comparison reads it: when it began, and its hosts.
struct CompactScan {
    qint64 id = 0;
    QDateTime startedAt;
    CompactHosts hosts;
};

CompactScan CompactOf(ScanRecord scan);

}  // namespace vantor::history
