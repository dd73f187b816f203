#pragma once

// Where the window's desktop notices go: the freedesktop notification
// service on the session bus, or, on a desktop without one, a message from
// the program's tray icon where there is a system tray; otherwise nowhere.

#include <functional>
#include <memory>

#include "app/ChangeNotice.h"

class QWidget;

namespace vantor::app {

// restoreWindow: what a click on the tray icon or its message does.
std::unique_ptr<NoticeSender> DesktopNoticeSender(QWidget& window,
                                                  std::function<void()> restoreWindow);

}  // namespace vantor::app
