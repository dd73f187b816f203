// Desktop notices over a real D-Bus session bus of the test's own: a
// notification server registered by the test receives the notice's summary
// and body, a later notice replaces the earlier one, and a bus without a
// server, or no bus at all, hands the notice to the fallback.

#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>
#include <vector>

#include "app/DbusNoticeSender.h"
#include "support/SessionBus.h"

namespace vantor::app {
namespace {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The freedesktop notification server's one method the sender calls.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    std::vector<NotifyCall> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& hints, int /*expireTimeout*/) {
        calls.push_back({appName, replacesId, appIcon, summary, body, hints});
        return replacesId != 0 ? replacesId : static_cast<uint>(40 + calls.size());
    }
};

class DbusNoticeSenderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus_.Address().isEmpty()) << "dbus-daemon did not start"; }

    // Puts the fake server on the bus, as a desktop's notification daemon.
    void StartServer() {
        QDBusConnection server = bus_.Connect(QStringLiteral("notification-server"));
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                          &server_, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    DbusNoticeSender MakeSender() {
        return DbusNoticeSender(
            bus_.Connect(QStringLiteral("program")), QStringLiteral("io.github.vantor.IpScanner"),
            [this](const DesktopNotice& notice) { fallback_.push_back(notice); });
    }

    test::SessionBus bus_;
    FakeNotificationServer server_;
    std::vector<DesktopNotice> fallback_;
};

TEST_F(DbusNoticeSenderTest, ServerReceivesTheSummaryAndBodyAndALaterNoticeReplacesIt) {
    StartServer();
    DbusNoticeSender sender = MakeSender();
    const DesktopNotice first{QStringLiteral("Vantor IP Scanner"),
                              QStringLiteral("2 new, 1 gone since 2026-01-02 03:04")};
    sender.Send(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.calls.size() == 1; }, 10000));
    const NotifyCall& call = server_.calls.front();
    EXPECT_EQ(call.summary, first.title);
    EXPECT_EQ(call.body, first.body);
    EXPECT_EQ(call.appName, QStringLiteral("Vantor IP Scanner"));
    EXPECT_EQ(call.replacesId, 0U);
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("io.github.vantor.IpScanner"));

    // The server's answer (41) must have come back before the next notice.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.findChildren<QObject*>().isEmpty(); }, 10000));
    sender.Send({first.title, QStringLiteral("0 new, 1 gone since 2026-01-02 03:09")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.calls.size() == 2; }, 10000));
    EXPECT_EQ(server_.calls.back().replacesId, 41U);
    EXPECT_EQ(server_.calls.back().body, QStringLiteral("0 new, 1 gone since 2026-01-02 03:09"));
    EXPECT_TRUE(fallback_.empty());
}

TEST_F(DbusNoticeSenderTest, WithoutAServerOrABusTheNoticeGoesToTheFallback) {
    const DesktopNotice notice{QStringLiteral("Vantor IP Scanner"),
                               QStringLiteral("1 new, 0 gone since 2026-01-02 03:04")};
    {
        DbusNoticeSender sender = MakeSender();
        ASSERT_FALSE(bus_.Connect(QStringLiteral("program"))
                         .interface()
                         ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                         .value());
        sender.Send(notice);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fallback_.size() == 1; }, 10000));
        EXPECT_EQ(fallback_.front(), notice);
    }
    DbusNoticeSender noBus(QDBusConnection(QStringLiteral("never-connected")),
                           QStringLiteral("io.github.vantor.IpScanner"),
                           [this](const DesktopNotice& sent) { fallback_.push_back(sent); });
    noBus.Send(notice);
    ASSERT_EQ(fallback_.size(), 2U);
    EXPECT_EQ(fallback_.back(), notice);
    EXPECT_TRUE(server_.calls.empty());
}

}  // namespace
}  // namespace vantor::app

#include "dbus_notice_sender_test.moc"
