#pragma once

// The program's icon for its windows: window managers that do not read the
// desktop entry take it from the window itself.

#include <QIcon>
#include <QString>

namespace vantor::app {

// The desktop entry's and the installed icon's name.
inline const QString kApplicationId = QStringLiteral("io.github.vantor.IpScanner");

// The installed icon of the current theme, or the copy built into the program
// when no theme has it (a build run from its folder, a bare window manager).
QIcon ApplicationIcon();

}  // namespace vantor::app
