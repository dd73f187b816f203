#include "app/ChangeMarks.h"

#include <QBrush>
#include <QColor>
#include <QHostAddress>

#include "engine/ResultRows.h"

namespace vantor::app {
namespace {

QString Dotted(std::uint32_t address) {
    return QHostAddress(address).toString();
}

const QColor kNewColor(0xD8, 0xF5, 0xD0);
const QColor kGoneColor(0xF7, 0xD4, 0xD4);
const QColor kChangedColor(0xFF, 0xF0, 0xB3);

}  // namespace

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
    if (role == Qt::BackgroundRole) {
        if (nameCell || macCell) {
            return QBrush(kChangedColor);
        }
        if ((marks & (kNew | kBack | kMoved)) != 0) {
            return QBrush(kNewColor);
        }
        if ((marks & kGone) != 0) {
            return QBrush(kGoneColor);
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
