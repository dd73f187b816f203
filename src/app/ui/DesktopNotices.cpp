#include "app/ui/DesktopNotices.h"

#include <QDBusConnection>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/DbusNoticeSender.h"
#include "app/ui/ApplicationIcon.h"

namespace vantor::app {
namespace {

const QString kTrayIconName = QStringLiteral("NoticeTrayIcon");

// The tray icon appears with the first message and stays, so that the user
// can come back to the window from it.
void ShowTrayMessage(QWidget& window, const std::function<void()>& restoreWindow,
                     const DesktopNotice& notice) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    auto* icon = window.findChild<QSystemTrayIcon*>(kTrayIconName);
    if (icon == nullptr) {
        icon = new QSystemTrayIcon(ApplicationIcon(), &window);
        icon->setObjectName(kTrayIconName);
        icon->setToolTip(notice.title);
        QObject::connect(icon, &QSystemTrayIcon::activated, &window, restoreWindow);
        QObject::connect(icon, &QSystemTrayIcon::messageClicked, &window, restoreWindow);
    }
    icon->show();
    icon->showMessage(notice.title, notice.body, QSystemTrayIcon::Information);
}

}  // namespace

std::unique_ptr<NoticeSender> DesktopNoticeSender(QWidget& window,
                                                  std::function<void()> restoreWindow) {
    return std::make_unique<DbusNoticeSender>(
        QDBusConnection::sessionBus(), kApplicationId,
        [&window, restore = std::move(restoreWindow)](const DesktopNotice& notice) {
            ShowTrayMessage(window, restore, notice);
        });
}

}  // namespace vantor::app
