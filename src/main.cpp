// Entry of the program: it chooses between the two fronts. Arguments, or no
// display to show a window on, go to the command line; otherwise one
// window per user.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "app/ui/ApplicationIcon.h"
#include "app/ui/HostInfoMessageBoxes.h"
#include "app/ui/MainWindow.h"
#include "cli/CommandLine.h"
#include "platform/OpenFileLimit.h"
#include "platform/SingleInstance.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether a window can be shown at all; without this check the toolkit
// aborts with a message about platform plugins that helps nobody.
bool HasDisplay() {
    return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    // Each sweep worker holds a socket: as many workers as the settings ask
    // for should not run out of descriptors at the usual soft limit.
    vantor::platform::RaiseOpenFileLimit();
    // Any argument asks for a scan without the window; so does a start
    // where no window can be shown.
    if (argc > 1 || !HasDisplay()) {
        return vantor::cli::RunCommandLine(argc, argv);
    }

    QApplication app(argc, argv);
    // No application display name is set: Qt would append it to every
    // caption, and each window and message box shows its own caption as it
    // is. The desktop file name lets the desktop match the window to its
    // installed entry and icon.
    QApplication::setDesktopFileName(vantor::app::kApplicationId);
    QApplication::setWindowIcon(vantor::app::ApplicationIcon());

    using vantor::platform::SingleInstance;
    SingleInstance instance;
    switch (instance.ClaimOrNotify()) {
        case SingleInstance::Role::First:
            break;
        case SingleInstance::Role::Second:
            return 0;
        case SingleInstance::Role::Unreachable: {
            const QString text = QStringLiteral(
                "Vantor IP Scanner is already running on this display but does not answer.");
            std::fprintf(stderr, "%s\n", qPrintable(text));
            QMessageBox::warning(nullptr, vantor::app::kProductName, text);
            return 1;
        }
        case SingleInstance::Role::Unguarded:
            std::fprintf(stderr,
                         "Cannot tell whether Vantor IP Scanner already runs (%s); "
                         "starting anyway.\n",
                         qPrintable(instance.Paths().lockFile));
            break;
    }

    vantor::app::TfrmMain window;
    const vantor::app::HostInfoMessageBoxes hostInfoMessages(&window);
    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     &vantor::app::TfrmMain::WMShowInstance);
    window.show();
    return app.exec();
}
