#include "app/ChangeMarks.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPalette>
#include <algorithm>
#include <cmath>

#include "engine/ResultRows.h"

namespace vantor::app {
namespace {

QString Dotted(std::uint32_t address) {
    return QHostAddress(address).toString();
}

// The hues of the marks, laid thinly over the list's own background so that
// they read on light and dark desktops alike.
const QColor kNewTint(0x2E, 0xA0, 0x44);
const QColor kGoneTint(0xD8, 0x3C, 0x3C);
const QColor kChangedTint(0xF0, 0xB8, 0x00);
constexpr double kTintShare = 0.25;
constexpr double kReadableContrast = 4.5;

QColor Mix(const QColor& base, const QColor& tint, double share) {
    auto channel = [share](int from, int to) {
        return static_cast<int>(from + (to - from) * share + 0.5);
    };
    return QColor(channel(base.red(), tint.red()), channel(base.green(), tint.green()),
                  channel(base.blue(), tint.blue()));
}

double Luminance(const QColor& colour) {
    auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

}  // namespace

double ContrastRatio(const QColor& one, const QColor& other) {
    const double a = Luminance(one);
    const double b = Luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

MarkColours ColoursOfMark(ChangeMarks::Mark mark, const QPalette& palette) {
    const QColor& tint = mark == ChangeMarks::kNew    ? kNewTint
                         : mark == ChangeMarks::kGone ? kGoneTint
                                                      : kChangedTint;
    MarkColours colours;
    colours.background = Mix(palette.color(QPalette::Base), tint, kTintShare);
    colours.text = palette.color(QPalette::Text);
    // The desktop's own ink where it reads; black or white where it does not.
    if (ContrastRatio(colours.background, colours.text) < kReadableContrast) {
        const QColor black(Qt::black);
        const QColor white(Qt::white);
        colours.text =
            ContrastRatio(colours.background, black) >= ContrastRatio(colours.background, white)
                ? black
                : white;
    }
    return colours;
}

void ChangeMarks::Clear() {
    marks_.clear();
    was_.clear();
}

void ChangeMarks::Take(const history::ScanChanges& changes) {
    Clear();
    if (!changes.hasBaseline) {
        return;  // a first scan: nothing is new against nothing
    }
    since_ = changes.since;
    for (const history::SavedHost& host : changes.added) {
        marks_[Dotted(host.address)] |= kNew;
    }
    for (const history::SavedHost& host : changes.back) {
        marks_[Dotted(host.address)] |= kBack;
    }
    for (const history::MovedHost& host : changes.moved) {
        marks_[Dotted(host.now.address)] |= kMoved;
        was_.insert(Dotted(host.now.address) + QStringLiteral("/address"),
                    Dotted(host.before.address));
    }
    for (const history::SavedHost& host : changes.gone) {
        marks_[Dotted(host.address)] |= kGone;
    }
    for (const history::ChangedHost& host : changes.changed) {
        const QString address = Dotted(host.now.address);
        if (host.hostNameChanged) {
            marks_[address] |= kNameChanged;
            was_.insert(address + QStringLiteral("/name"), host.before.hostName);
        }
        if (host.hardwareChanged) {
            marks_[address] |= kMacChanged;
            was_.insert(address + QStringLiteral("/mac"), host.before.mac);
        }
    }
}

QVariant ChangeMarks::Decoration(const QString& address, int column, int role) const {
    const int marks = MarksOf(address);
    if (marks == kNone) {
        return {};
    }
    if (role == kChangeRole && column == engine::kColumnAddress) {
        return marks;
    }
    const bool nameCell = column == engine::kColumnHostName && (marks & kNameChanged) != 0;
    const bool macCell = column == engine::kColumnMac && (marks & kMacChanged) != 0;
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
        const Mark shown = nameCell || macCell                      ? kNameChanged
                           : (marks & (kNew | kBack | kMoved)) != 0 ? kNew
                           : (marks & kGone) != 0                   ? kGone
                                                                    : kNone;
        if (shown != kNone) {
            const MarkColours colours = ColoursOfMark(shown, QGuiApplication::palette());
            return QBrush(role == Qt::BackgroundRole ? colours.background : colours.text);
        }
    }
    // The colours reach no screen reader: the same words go to it.
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) {
        const QString when = since_.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        if (nameCell) {
            return QStringLiteral("Was \"%1\" on %2")
                .arg(was_.value(address + QStringLiteral("/name")), when);
        }
        if (macCell) {
            return QStringLiteral("Was %1 on %2")
                .arg(was_.value(address + QStringLiteral("/mac")), when);
        }
        if ((marks & kNew) != 0) {
            return QStringLiteral("New: did not answer on %1").arg(when);
        }
        if ((marks & kBack) != 0) {
            return QStringLiteral("Back: seen before, but did not answer on %1").arg(when);
        }
        if ((marks & kMoved) != 0) {
            return QStringLiteral("Moved: answered at %1 on %2")
                .arg(was_.value(address + QStringLiteral("/address")), when);
        }
        if ((marks & kGone) != 0) {
            return QStringLiteral("Gone: answered on %1, not now").arg(when);
        }
    }
    return {};
}

QString ChangeSummary(const history::ScanChanges& changes) {
    if (!changes.hasBaseline) {
        return {};
    }
    // A host whose name or MAC address changed counts too, or a scan that
    // found only such changes would read "0 new, 0 gone".
    QString counts =
        QStringLiteral("%1 new, %2 gone").arg(changes.added.size()).arg(changes.gone.size());
    const std::pair<std::size_t, const char*> more[] = {{changes.moved.size(), "moved"},
                                                        {changes.back.size(), "back"},
                                                        {changes.changed.size(), "changed"}};
    for (const auto& [count, kind] : more) {
        if (count != 0) {
            counts += QStringLiteral(", %1 %2").arg(count).arg(QLatin1String(kind));
        }
    }
    return QStringLiteral("%1 since %2")
        .arg(counts, changes.since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

}  // namespace vantor::app
