#include "history/CompactHosts.h"

namespace vantor::history {
namespace {

bool SameTexts(const SavedHost& a, const SavedHost& b) {
    return a.answer == b.answer && a.workgroup == b.workgroup && a.hostName == b.hostName &&
           a.user == b.user && a.mac == b.mac && a.ports == b.ports && a.hwAddress == b.hwAddress &&
           a.vendor == b.vendor;
}

}  // namespace

void CompactHosts::Add(SavedHost host) {
    const Entry entry{host.address, 0, host.answered};
    if (texts_.empty() || !SameTexts(texts_.back(), host)) {
        texts_.push_back(std::move(host));
    }
    entries_.push_back(entry);
    entries_.back().texts = static_cast<std::uint32_t>(texts_.size() - 1);
}

SavedHost CompactHosts::At(std::size_t i) const {
    SavedHost host = TextsAt(i);
    host.address = entries_[i].address;
    host.answered = entries_[i].answered;
    return host;
}

CompactScan CompactOf(ScanRecord scan) {
    CompactScan compact{scan.id, scan.startedAt, {}};
    for (SavedHost& host : scan.hosts) {
        compact.hosts.Add(std::move(host));
    }
    return compact;
}

}  // namespace vantor::history
