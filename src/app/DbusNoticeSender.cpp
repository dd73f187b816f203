#include "app/DbusNoticeSender.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vantor::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Let the server choose how long the notice stays.
constexpr qint32 kServerDefaultTimeout = -1;

}  // namespace

DbusNoticeSender::DbusNoticeSender(QDBusConnection bus, QString applicationId, Fallback fallback,
                                   QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      applicationId_(std::move(applicationId)),
      fallback_(std::move(fallback)) {}

void DbusNoticeSender::Send(const DesktopNotice& notice) {
    if (!bus_.isConnected()) {
        Answered(notice, 0, false);
        return;
    }
    // Called outright rather than after asking whether the service runs: a
    // server that is started on demand has no owner until the first call.
    // A bus without the service answers with an error.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), applicationId_}};
    call << notice.title << shownId_ << applicationId_ << notice.title << notice.body
         << QStringList() << hints << kServerDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<quint32> reply = *done;
                done->deleteLater();
                Answered(notice, reply.isValid() ? reply.value() : 0, reply.isValid());
            });
}

void DbusNoticeSender::Answered(const DesktopNotice& notice, quint32 id, bool ok) {
    if (ok) {
        shownId_ = id;
        return;
    }
    shownId_ = 0;
    if (fallback_) {
        fallback_(notice);
    }
}

}  // namespace vantor::app
