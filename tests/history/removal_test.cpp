// Deleting saved scans: the scans and their hosts go, and the scans that had
// a deleted scan as their baseline are counted again against the one now
// before them. Scans saved through the history's thread into a fresh data
// folder; each case starts from the same five scans.

#include <gtest/gtest.h>

#include <QMap>

#include "helpers/HistoryFixture.h"
#include "history/Location.h"
#include "history/Removal.h"
#include "history/Saver.h"
#include "support/QtPrinters.h"

namespace vantor::history {
namespace {

using test::MakeScan;

// Scans in order, their hosts answering; P is stopped.
//   A .1 .2 .7     B .1 .3 (+.3, -.2 -.7)     P .1 .3 .4 stopped (+.4 against B)
//   C .1 .5 (+.5, -.3 against B)              D .1 .5 .6 (+.6 against C)
std::vector<ScanRecord> FiveScans() {
    std::vector<ScanRecord> scans = {
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}, {"10.0.0.2", true}, {"10.0.0.7", true}}),
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}, {"10.0.0.3", true}}),
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}, {"10.0.0.3", true}, {"10.0.0.4", true}},
                 true),
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}, {"10.0.0.5", true}}),
        MakeScan(QStringLiteral("k"), {{"10.0.0.1", true}, {"10.0.0.5", true}, {"10.0.0.6", true}}),
    };
    return scans;
}

TEST(RemovalTest, ScansThatLostTheirBaselineAreCountedAgain) {
    const QString names = QStringLiteral("ABPCD");
    const struct {
        const char* removed;
        const char* counts;  // new/gone of each scan left, "-" for no baseline
    } cases[] = {
        {"", "A -/- B 1/2 P 1/0 C 1/1 D 1/0"}, {"B", "A -/- P 2/0 C 1/2 D 1/0"},
        {"A", "B -/- P 1/0 C 1/1 D 1/0"},      {"P", "A -/- B 1/2 C 1/1 D 1/0"},
        {"BC", "A -/- P 2/0 D 2/2"},           {"AB", "P -/- C -/- D 1/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        test::FreshDataHome home;
        QMap<qint64, QChar> nameOf;
        std::vector<qint64> removed;
        {
            Saver saver(DefaultDatabasePath());
            std::vector<ScanRecord> scans = FiveScans();
            for (std::size_t i = 0; i < scans.size(); ++i) {
                const SaveOutcome outcome = saver.Save(std::move(scans[i])).get();
                ASSERT_TRUE(outcome.saved);
                nameOf.insert(outcome.scanId, names[static_cast<qsizetype>(i)]);
                if (QString::fromLatin1(c.removed).contains(names[static_cast<qsizetype>(i)])) {
                    removed.push_back(outcome.scanId);
                }
            }
        }
        Database db(DefaultDatabasePath());
        ASSERT_FALSE(RemoveScans(db, removed));
        Fault fault;
        std::vector<ScanSummary> left = db.List(&fault);
        ASSERT_FALSE(fault);
        QStringList counts;
        for (auto scan = left.rbegin(); scan != left.rend(); ++scan) {
            const auto count = [](int n) {
                return n < 0 ? QStringLiteral("-") : QString::number(n);
            };
            counts << QStringLiteral("%1 %2/%3")
                          .arg(nameOf.value(scan->id), count(scan->newCount),
                               count(scan->goneCount));
        }
        EXPECT_EQ(counts.join(QLatin1Char(' ')), QLatin1String(c.counts));
        for (const qint64 id : removed) {
            EXPECT_FALSE(db.Load(id, &fault).has_value());
        }
    }
}

}  // namespace
}  // namespace vantor::history
