#include "app/ChangeNotice.h"

#include "app/ChangeMarks.h"

namespace vantor::app {
namespace {

const QString kNoticeTitle = QStringLiteral("Vantor IP Scanner");

}  // namespace

bool HasChanges(const history::ScanChanges& changes) {
    return !changes.added.empty() || !changes.back.empty() || !changes.gone.empty() ||
           !changes.moved.empty() || !changes.changed.empty();
}

std::optional<DesktopNotice> ChangeNoticeFor(const history::ScanChanges& changes,
                                             const NoticeOccasion& occasion) {
    // Without a baseline every host counts as new: a first scan is no news.
    if (!occasion.autoRefreshScan || !occasion.markingChanges || !occasion.windowAway ||
        !changes.hasBaseline || !HasChanges(changes)) {
        return std::nullopt;
    }
    return DesktopNotice{kNoticeTitle, ChangeSummary(changes)};
}

}  // namespace vantor::app
