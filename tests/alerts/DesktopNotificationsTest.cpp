// Desktop notifications as the daemon on the session bus receives them.

#include "tests/alerts/AlertsFixture.h"

#include "app/TWController.h"
#include "tests/fakes/FakeNotificationServer.h"

#include "platform/DesktopNotifications.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The server every rule here names; it also starts the expected notification body.
const QString kServer = QStringLiteral("Argent Dawn");

// Gives queued replies time to arrive, so a second, unexpected call would be seen.
void settle()
{
    // The condition never holds, so this always spends the full 300 ms pumping events, and its
    // false result is ignored.
    waitUntil([] { return false; }, 300);
}

} // namespace

TEST(DesktopNotificationsTest, GrowlRulePostsExactlyOneStickyAlertsNotification)
{
    FakeNotificationServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    FakeAlertPresenter presenter;
    TWController controller;
    controller.setAlertPresenter(&presenter);
    storeRules({ TWRules(kServer, TWRules::GoesOffline, TWRules::Notify) });
    controller.ruleAlerts().checkRules(kServer, Load::Down, Load::Medium);
    // Cleared right after the check so no later test sees this rule list.
    clearStoredRules();

    // The first notification is awaited, and only after settle is the count checked, so a late
    // second call would still fail the test.
    ASSERT_TRUE(server.waitForNotifications(1, 10000));
    settle();
    const auto received = server.notifications();
    ASSERT_EQ(received.size(), 1);
    const ReceivedNotification &n = received.first();
    EXPECT_EQ(n.appName, QStringLiteral("Tarnwick"));
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_EQ(n.appIcon, QString());
    EXPECT_EQ(n.summary, QStringLiteral("Server Alert"));
    EXPECT_EQ(n.body, QStringLiteral("Argent Dawn has reached a Down load"));
    EXPECT_TRUE(n.actions.isEmpty()) << "nothing happens on a click";
    // An expire timeout of 0 means the notification never expires by itself.
    EXPECT_EQ(n.expireTimeout, 0) << "sticky";

    // The keys of a QVariantMap come back sorted, so this also checks that no other hint is sent.
    EXPECT_EQ(n.hints.keys(),
        (QStringList {
            QStringLiteral("image-data"), QStringLiteral("urgency"), QStringLiteral("x-tarnwick-notification-name") }));
    // Urgency must travel as a byte; 1 is the normal level.
    EXPECT_EQ(n.hints.value(QStringLiteral("urgency")).metaType().id(), QMetaType::UChar);
    EXPECT_EQ(n.hints.value(QStringLiteral("urgency")).toInt(), 1) << "normal urgency";
    EXPECT_EQ(n.hints.value(QStringLiteral("x-tarnwick-notification-name")).toString(), QStringLiteral("Alerts"));
    const QVariantMap image = n.hints.value(QStringLiteral("image-data")).toMap();
    const QImage icon = RuleAlerts::applicationIconDataForGrowl();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(image.value(QStringLiteral("width")).toInt(), icon.width());
    EXPECT_EQ(image.value(QStringLiteral("height")).toInt(), icon.height());
    EXPECT_EQ(image.value(QStringLiteral("channels")).toInt(), 4);
    EXPECT_EQ(image.value(QStringLiteral("bitsPerSample")).toInt(), 8);
    EXPECT_TRUE(image.value(QStringLiteral("hasAlpha")).toBool());
    // Rows may be padded, so the stride is only bounded below by four bytes per pixel. The data
    // must be exactly stride × height bytes and match the icon converted to RGBA8888, four 8-bit
    // channels with alpha.
    const int rowStride = image.value(QStringLiteral("rowStride")).toInt();
    EXPECT_GE(rowStride, icon.width() * 4);
    EXPECT_EQ(image.value(QStringLiteral("data")).toByteArray().size(), qsizetype(rowStride) * icon.height());
    EXPECT_EQ(image.value(QStringLiteral("data")).toByteArray(),
        QByteArray(reinterpret_cast<const char *>(icon.convertToFormat(QImage::Format_RGBA8888).constBits()),
            qsizetype(rowStride) * icon.height()));
}

TEST(DesktopNotificationsTest, RegistrationNamesTheOneAlertsNotification)
{
    // Checked without any bus: a single notification name, listed both as all and as default.
    const QVariantMap registration = RuleAlerts::registrationDictionaryForGrowl();
    EXPECT_EQ(registration.value(QStringLiteral("ApplicationName")).toString(), QStringLiteral("Tarnwick"));
    const QStringList alerts { QStringLiteral("Alerts") };
    EXPECT_EQ(registration.value(QStringLiteral("AllNotifications")).toStringList(), alerts);
    EXPECT_EQ(registration.value(QStringLiteral("DefaultNotifications")).toStringList(), alerts);
    EXPECT_EQ(RuleAlerts::applicationNameForGrowl(), QStringLiteral("Tarnwick"));
}

TEST(DesktopNotificationsTest, FeedTextIsEscapedOnlyForDaemonsThatReadMarkup)
{
    // The name holds tags, an ampersand and quotes, so any text left unescaped would differ from
    // its escaped form.
    const QString name = QStringLiteral("<b>Kel'Thuzad</b> & <img src=\"http://127.0.0.1:1/x.png\"/>");
    // Once against a daemon advertising only plain bodies, once against one that also advertises
    // body-markup; only the second must receive HTML-escaped text.
    for (const bool markup : { false, true }) {
        SCOPED_TRACE(markup ? "body-markup" : "plain body");
        FakeNotificationServer server(markup ? QStringList { QStringLiteral("body"), QStringLiteral("body-markup") }
                                             : QStringList { QStringLiteral("body") });
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        TWController controller;
        // performAction runs this one rule directly, without the stored list or the change match.
        controller.ruleAlerts().performAction(TWRules(name, TWRules::ChangesLoad, TWRules::Notify), Load::Low);
        ASSERT_TRUE(server.waitForNotifications(1, 10000));
        const QString text = name + QStringLiteral(" has reached a Low load");
        EXPECT_EQ(server.notifications().first().body, markup ? text.toHtmlEscaped() : text);
    }
}

TEST(DesktopNotificationsTest, WithoutANotificationServiceTheNotificationIsDroppedWithOneLogLine)
{
    // The drop depends on nothing owning the notification service name on this bus.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(DesktopNotifications::kService))
        << "another notification service is on the test bus";
    FakeAlertPresenter presenter;
    TWController controller;
    controller.setAlertPresenter(&presenter);
    // The spy watches the DesktopNotifications object that the controller's alert actions send
    // through.
    QSignalSpy dropped(&controller.ruleAlerts().alertActions().notifications(), &DesktopNotifications::dropped);
    LogCapture log("tarnwick.notifications");
    // The Notify rule comes first, so the DisplayAlert rule after it shows that a failed
    // notification does not stop the rules that follow.
    storeRules({ TWRules(kServer, TWRules::ChangesLoad, TWRules::Notify),
        TWRules(kServer, TWRules::ChangesLoad, TWRules::DisplayAlert) });
    controller.ruleAlerts().checkRules(kServer, Load::High, Load::Medium);
    clearStoredRules();

    EXPECT_EQ(presenter.alerts().size(), 1) << "the next rule still runs";
    // The drop can arrive later, so it is awaited; settle then gives a second drop or log line
    // time to show up.
    ASSERT_TRUE(waitUntil([&] { return dropped.size() == 1; }));
    settle();
    EXPECT_EQ(dropped.size(), 1);
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().contains(QStringLiteral("no notification service")))
        << log.messages().first().toStdString();
}

TEST(DesktopNotificationsTest, WithoutASessionBusTheNotificationIsDropped)
{
    DesktopNotifications notifications;
    notifications.setRegistration(
        { QStringLiteral("Tarnwick"), { QStringLiteral("Alerts") }, { QStringLiteral("Alerts") }, QImage() });
    // A socket path that does not exist gives a connection that never connects; the drop is
    // expected synchronously, before notify returns.
    notifications.setConnection(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/tarnwick-test-bus"), QStringLiteral("tarnwick-test-no-bus")));
    QSignalSpy dropped(&notifications, &DesktopNotifications::dropped);
    notifications.notify(QStringLiteral("Alerts"), QStringLiteral("Server Alert"), QStringLiteral("text"));
    EXPECT_EQ(dropped.size(), 1);
    // A name that was never registered as on is not shown either.
    notifications.notify(QStringLiteral("Other"), QStringLiteral("Server Alert"), QStringLiteral("text"));
    EXPECT_EQ(dropped.size(), 2);
    // The named connection is removed so the name is free for a later use in the same process.
    QDBusConnection::disconnectFromBus(QStringLiteral("tarnwick-test-no-bus"));
}
