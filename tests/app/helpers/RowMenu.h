#pragma once

// The result list's row menu as a right click opens it.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

#include "app/ui/ResultView.h"

namespace vantor::app::window_test {

// Opens the menu on the row and triggers the named entry if it is enabled;
// returns whether it was. The menu goes again either way.
inline bool TriggerRowMenu(ResultView& view, int row, const char* name) {
    const QPoint at = view.visualRect(view.model()->index(row, 1)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    auto* menu = view.findChild<QMenu*>(QStringLiteral("rowMenu"));
    if (menu == nullptr) {
        return false;
    }
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    const bool enabled = action != nullptr && action->isEnabled();
    if (enabled) {
        action->trigger();
    }
    delete menu;
    return enabled;
}

}  // namespace vantor::app::window_test
