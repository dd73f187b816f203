// Entry of the program: one instance per user, the settings, the main window.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/ui/ApplicationIcon.h"
#include "app/ui/HostInfoMessageBoxes.h"
#include "app/ui/MainWindow.h"
#include "cli/CommandLine.h"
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
    // Any argument asks for a scan without the window; so does a start
    // where no window can be shown.
    if (argc > 1 || !HasDisplay()) {
        return vantor::cli::RunCommandLine(argc, argv);
    }

    QApplication app(argc, argv);
    // No application display name: Qt would append it to every caption, and
    // each window and message box shows its own caption as it is.
    // Lets the desktop match the window to its installed entry and icon.
    QApplication::setDesktopFileName(vantor::app::kApplicationId);
    QApplication::setWindowIcon(vantor::app::ApplicationIcon());

    vantor::platform::SingleInstance instance;
    const auto role = instance.ClaimOrNotify();
    if (role == vantor::platform::SingleInstance::Role::Second) {
        return 0;
    }
    if (role == vantor::platform::SingleInstance::Role::Unguarded) {
        std::fprintf(stderr,
                     "Cannot tell whether Vantor IP Scanner already runs (%s); "
                     "starting anyway.\n",
                     qPrintable(instance.SocketName()));
    }

    vantor::app::TfrmMain window;
    const vantor::app::HostInfoMessageBoxes hostInfoMessages(&window);
    QObject::connect(&instance, &vantor::platform::SingleInstance::showRequested, &window,
                     &vantor::app::TfrmMain::WMShowInstance);
    window.show();
    return app.exec();
}
