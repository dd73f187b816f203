// When the window gives a desktop notice of changes, and what it says: only
// for an auto-refresh scan that found a host new, gone or changed, while
// changes are marked and the window is minimized or not active; its text is
// the window's summary. And the words a marked cell of the list gives.

#include <gtest/gtest.h>

#include "app/ChangeMarks.h"
#include "app/ChangeNotice.h"
#include "engine/ResultRows.h"
#include "support/QtPrinters.h"

namespace vantor::app {
namespace {

history::SavedHost Host(std::uint32_t address) {
    history::SavedHost host;
    host.address = address;
    host.answered = true;
    return host;
}

history::ScanChanges Changes(int added, int gone, int changed) {
    history::ScanChanges changes;
    changes.hasBaseline = true;
    changes.since = QDateTime(QDate(2026, 1, 2), QTime(3, 4));  // local time
    for (int i = 0; i < added; ++i) {
        changes.added.push_back(Host(0x0A000001 + i));
    }
    for (int i = 0; i < gone; ++i) {
        changes.gone.push_back(Host(0x0A000101 + i));
    }
    for (int i = 0; i < changed; ++i) {
        changes.changed.push_back({Host(0x0A000201 + i), Host(0x0A000201 + i), true, false});
    }
    return changes;
}

// A device that moved from 10.0.4.1 to 10.0.4.2, one back at 10.0.5.1.
history::ScanChanges MovedAndBack() {
    history::ScanChanges changes = Changes(0, 0, 0);
    changes.moved.push_back(
        {QStringLiteral("00-0C-29-00-00-09"), Host(0x0A000401), Host(0x0A000402)});
    changes.back.push_back(Host(0x0A000501));
    return changes;
}

TEST(ChangeNoticeTest, OnlyAnAutoRefreshScanWithChangesWhileTheUserIsElsewhereGivesANotice) {
    const NoticeOccasion away{true, true, true};
    const struct {
        const char* name;
        history::ScanChanges changes;
        NoticeOccasion occasion;
        const char* body;  // nullptr: no notice
    } cases[] = {
        {"new and gone", Changes(2, 1, 0), away, "2 new, 1 gone since 2026-01-02 03:04"},
        {"only gone", Changes(0, 1, 0), away, "0 new, 1 gone since 2026-01-02 03:04"},
        {"only a changed name", Changes(0, 0, 1), away,
         "0 new, 0 gone, 1 changed since 2026-01-02 03:04"},
        {"a device moved and one back", MovedAndBack(), away,
         "0 new, 0 gone, 1 moved, 1 back since 2026-01-02 03:04"},
        {"nothing changed", Changes(0, 0, 0), away, nullptr},
        {"a scan the user started", Changes(1, 0, 0), {false, true, true}, nullptr},
        {"changes not marked", Changes(1, 0, 0), {true, false, true}, nullptr},
        {"the window in front", Changes(1, 0, 0), {true, true, false}, nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<DesktopNotice> notice = ChangeNoticeFor(c.changes, c.occasion);
        ASSERT_EQ(notice.has_value(), c.body != nullptr) << c.name;
        if (notice) {
            EXPECT_EQ(notice->title, QStringLiteral("Vantor IP Scanner")) << c.name;
            EXPECT_EQ(notice->body, QString::fromLatin1(c.body)) << c.name;
            EXPECT_EQ(notice->body, ChangeSummary(c.changes)) << c.name;
        }
    }
}

TEST(ChangeNoticeTest, AFirstScanHasNothingToReport) {
    history::ScanChanges first = Changes(3, 0, 0);
    first.hasBaseline = false;  // every host counts as added against nothing
    EXPECT_FALSE(ChangeNoticeFor(first, {true, true, true}).has_value());
}

// The words a marked cell gives (tooltip and screen reader): what a changed
// cell held before, or why the row is marked.
TEST(ChangeMarksTest, ACellSaysWhatItHeldBeforeOrWhyItsRowIsMarked) {
    history::ScanChanges changes = Changes(1, 1, 0);
    history::SavedHost before = Host(0x0A000201);
    before.hostName = QStringLiteral("NAS");
    before.mac = QStringLiteral("00-0C-29-00-00-01");
    history::SavedHost now = before;
    now.hostName = QStringLiteral("FILER");
    now.mac = QStringLiteral("00-0C-29-00-00-02");
    changes.changed.push_back({before, now, true, true});
    const history::ScanChanges more = MovedAndBack();
    changes.moved = more.moved;
    changes.back = more.back;
    ChangeMarks marks;
    marks.Take(changes);
    const struct {
        const char* address;
        int column;
        const char* words;  // nullptr: none
    } cases[] = {
        {"10.0.2.1", engine::kColumnHostName, "Was \"NAS\" on 2026-01-02 03:04"},
        {"10.0.2.1", engine::kColumnMac, "Was 00-0C-29-00-00-01 on 2026-01-02 03:04"},
        {"10.0.2.1", engine::kColumnUser, nullptr},
        {"10.0.0.1", engine::kColumnAddress, "New: did not answer on 2026-01-02 03:04"},
        {"10.0.1.1", engine::kColumnHostName, "Gone: answered on 2026-01-02 03:04, not now"},
        {"10.0.3.1", engine::kColumnAddress, nullptr},
        {"10.0.4.2", engine::kColumnHostName, "Moved: answered at 10.0.4.1 on 2026-01-02 03:04"},
        {"10.0.4.1", engine::kColumnAddress, nullptr},
        {"10.0.5.1", engine::kColumnAddress,
         "Back: seen before, but did not answer on 2026-01-02 03:04"},
    };
    for (const auto& c : cases) {
        const QString address = QString::fromLatin1(c.address);
        for (const int role : {int(Qt::ToolTipRole), int(Qt::AccessibleDescriptionRole)}) {
            const QVariant words = marks.Decoration(address, c.column, role);
            if (c.words == nullptr) {
                EXPECT_FALSE(words.isValid()) << c.address << " column " << c.column;
            } else {
                EXPECT_EQ(words.toString(), QString::fromLatin1(c.words))
                    << c.address << " column " << c.column;
            }
        }
    }
}

}  // namespace
}  // namespace vantor::app
