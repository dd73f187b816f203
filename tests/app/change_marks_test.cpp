// The change marks' colours: made from the desktop's palette, light or dark,
// and always with ink that reads on them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QPalette>

#include "app/ChangeMarks.h"
#include "engine/ResultRows.h"
#include "history/Record.h"

namespace vantor::app {
namespace {

QPalette PaletteOf(const char* base, const char* text) {
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(QString::fromLatin1(base)));
    palette.setColor(QPalette::Text, QColor(QString::fromLatin1(text)));
    return palette;
}

TEST(ChangeMarkColours, ContrastRatioMeasuresAsTheGuidelinesDo) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 0.001);
    // Grey #777 on white is the well-known borderline case.
    EXPECT_NEAR(ContrastRatio(QColor(QStringLiteral("#777777")), Qt::white), 4.48, 0.01);
}

TEST(ChangeMarkColours, EveryMarkReadsOnLightAndDarkPalettes) {
    const struct {
        const char* name;
        const char* base;
        const char* text;
    } palettes[] = {
        {"light", "#ffffff", "#000000"},         {"dark", "#232629", "#eff0f1"},
        {"dark grey ink", "#2b2b2b", "#9a9a9a"}, {"pale grey ink", "#f4f4f4", "#8a8a8a"},
        {"black", "#000000", "#ffffff"},
    };
    for (const auto& p : palettes) {
        const QPalette palette = PaletteOf(p.base, p.text);
        for (const ChangeMarks::Mark mark :
             {ChangeMarks::kNew, ChangeMarks::kGone, ChangeMarks::kNameChanged}) {
            const MarkColours colours = ColoursOfMark(mark, palette);
            EXPECT_GE(ContrastRatio(colours.background, colours.text), 4.5)
                << p.name << " " << mark;
            // The mark shows: its background differs from the list's.
            EXPECT_NE(colours.background, palette.color(QPalette::Base)) << p.name << " " << mark;
        }
    }
}

// What the list shows for a marked row under a dark desktop palette: the
// ink the view would use (the cell's own, else the palette's) reads on the
// cell's background.
TEST(ChangeMarkColours, MarkedCellsUnderADarkDesktopPaletteRead) {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(PaletteOf("#232629", "#eff0f1"));
    history::ScanChanges changes;
    changes.hasBaseline = true;
    history::SavedHost added;
    added.address = 0x0A000001;
    changes.added.push_back(added);
    history::SavedHost gone;
    gone.address = 0x0A000002;
    changes.gone.push_back(gone);
    history::ChangedHost changed;
    changed.before.address = changed.now.address = 0x0A000003;
    changed.hostNameChanged = true;
    changes.changed.push_back(changed);
    ChangeMarks marks;
    marks.Take(changes);
    const struct {
        const char* address;
        int column;
    } cells[] = {{"10.0.0.1", engine::kColumnAddress},
                 {"10.0.0.2", engine::kColumnHostName},
                 {"10.0.0.3", engine::kColumnHostName}};
    for (const auto& cell : cells) {
        const QVariant background =
            marks.Decoration(QString::fromLatin1(cell.address), cell.column, Qt::BackgroundRole);
        const QVariant ink =
            marks.Decoration(QString::fromLatin1(cell.address), cell.column, Qt::ForegroundRole);
        ASSERT_TRUE(background.isValid()) << cell.address;
        const QColor text = ink.isValid() ? ink.value<QBrush>().color()
                                          : QApplication::palette().color(QPalette::Text);
        EXPECT_GE(ContrastRatio(background.value<QBrush>().color(), text), 4.5) << cell.address;
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace vantor::app
