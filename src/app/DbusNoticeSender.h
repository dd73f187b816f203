#pragma once

// Desktop notices through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications). Where the bus has no such
// service, or there is no bus, the notice goes to a fallback instead. Nothing
// here waits for the bus: the call is answered later, on this thread.

#include <QDBusConnection>
#include <QObject>
#include <functional>

#include "app/ChangeNotice.h"

namespace vantor::app {

class DbusNoticeSender : public QObject, public NoticeSender {
    Q_OBJECT

public:
    using Fallback = std::function<void(const DesktopNotice&)>;

    // applicationId: the desktop entry's name, which notification servers
    // use for the program's icon and their per-program settings.
    DbusNoticeSender(QDBusConnection bus, QString applicationId, Fallback fallback,
                     QObject* parent = nullptr);

    void Send(const DesktopNotice& notice) override;

private:
    void Answered(const DesktopNotice& notice, quint32 id, bool ok);

    QDBusConnection bus_;
    QString applicationId_;
    Fallback fallback_;
    // The last notice shown: the next one takes its place instead of piling
    // up beside it.
    quint32 shownId_ = 0;
};

}  // namespace vantor::app
