// A panel that restarts (Plasma, waybar and GNOME's AppIndicator extension all do after an update,
// a crash or a session reload) and a notification daemon that restarts, met by the real
// application: its icon, tooltip and whole menu come back through the new StatusNotifierWatcher,
// the menu is clicked through it, and the next alert reaches the new daemon.

#include "core/TWRules.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/FeedDocument.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QSize>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// One realm with two servers. Aegwynn's load is a parameter, so the later feed can move it from
// Medium to High, which fires the load rule set in the settings below.
QList<FeedRealm> feed(const QString &aegwynnLoad)
{
    return { { QStringLiteral("united states"),
        { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), aegwynnLoad, QStringLiteral("Online") },
            { QStringLiteral("Argent Dawn"), QStringLiteral("RP"), QStringLiteral("Low"),
                QStringLiteral("Online") } } } };
}

// The label that feedXml's default timestamp produces as menu item 1, as the wait below relies on.
const QString kUpdated = QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM");

// Calls Properties.Get on the item, blocking for up to 10 s. It returns an invalid QVariant on an
// error reply or an empty reply, and otherwise the unwrapped variant.
QVariant itemProperty(const StatusNotifierItemAddress &item, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Reads a(iiay): the sizes of the icon's pixmaps, and their bytes joined (to compare two readings).
struct Pixmaps {
    QList<QSize> sizes;
    QByteArray bytes;
};
// Walks an array of (width, height, bytes) structures. The argument must stand at the array's
// start, and the whole array is consumed, so a caller can go on reading the fields after it, as
// toolTipOf does.
Pixmaps readPixmaps(const QDBusArgument &argument)
{
    Pixmaps pixmaps;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        pixmaps.sizes.append(QSize(width, height));
        pixmaps.bytes += pixels;
    }
    argument.endArray();
    return pixmaps;
}

Pixmaps iconOf(const StatusNotifierItemAddress &item)
{
    return readPixmaps(itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>());
}

// The ToolTip property (sa(iiay)ss): title and text joined.
QString toolTipOf(const StatusNotifierItemAddress &item)
{
    // The text "<no reply>" never starts with an expected prefix, so waitForToolTip keeps polling
    // while the item does not answer.
    const QVariant value = itemProperty(item, QStringLiteral("ToolTip"));
    if (!value.isValid())
        return QStringLiteral("<no reply>");
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    // The pixmaps are read only to move past them to the title and text.
    readPixmaps(argument);
    argument >> title >> text;
    argument.endStructure();
    // Gives the title alone when the text is empty, and otherwise title, newline, text.
    return text.isEmpty() ? title : title + QLatin1Char('\n') + text;
}

// Polls up to 200 times, 100 ms apart (about 20 s plus call time). It returns the first match, or
// else the last reading, so the caller's comparison shows what was actually there.
QString waitForToolTip(const StatusNotifierItemAddress &item, const QString &expectedStart)
{
    QString last;
    for (int attempt = 0; attempt < 200; ++attempt) {
        last = toolTipOf(item);
        if (last.startsWith(expectedStart))
            return last;
        QThread::msleep(100);
    }
    return last;
}

class PanelRestartEndToEnd : public TarnwickSessionTest { };

} // namespace

TEST_F(PanelRestartEndToEnd, IconTooltipMenuAndNotificationsComeBackAfterRestarts)
{
    QString error;
    // The first daemon runs before the application starts, so the application's first
    // notifications have it to reach.
    auto firstDaemon = std::make_unique<FakeNotificationServer>();
    ASSERT_TRUE(firstDaemon->start(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedXml(feed(QStringLiteral("Medium")))));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    // The default server is absent from the feed, which gives the "not in the realm list" tooltip.
    // Aegwynn is a favourite, and a rule notifies when Aegwynn's load changes.
    ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("defaultServer"), QStringLiteral("Stormrage") },
        { QStringLiteral("favorites"), QVariantList { QStringLiteral("Aegwynn") } },
        { QStringLiteral("Rules"),
            TWRules::archivedDataWithRules(
                { TWRules(QStringLiteral("Aegwynn"), TWRules::ChangesLoad, TWRules::Notify) }) } }));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    // Kept to check that each restarted watcher sees the same bus name.
    const StatusNotifierItemAddress firstItem = *m_session.item();
    auto built = m_session.menu().waitForLayout(
        [](const DBusMenuNode &m) { return m.childLabels().contains(kUpdated); }, 60000);
    ASSERT_TRUE(built) << "the menu was never built";
    const QStringList labels = built->childLabels();
    // Both the tooltip and the icon are read only after the tooltip shows the default server's
    // state. This gives the baseline each restart must reproduce.
    const QString toolTip = waitForToolTip(firstItem, QStringLiteral("Stormrage: not in the realm list\n"));
    const Pixmaps icon = iconOf(firstItem);
    ASSERT_FALSE(icon.sizes.isEmpty()) << "no icon before the restart";

    // ---- the panel restarts, twice (a session reload often restarts it more than once) ----
    for (int restart = 1; restart <= 2; ++restart) {
        // Tags failures with the restart number, 1 or 2.
        SCOPED_TRACE(restart);
        ASSERT_TRUE(m_session.restartWatcher(&error)) << error.toStdString();
        const StatusNotifierItemAddress item = *m_session.item();
        EXPECT_EQ(item.service, firstItem.service) << "the same running application";
        // Compared exactly, with no polling, against the reading taken before the restarts.
        EXPECT_EQ(toolTipOf(item), toolTip);
        const Pixmaps iconAgain = iconOf(item);
        EXPECT_EQ(iconAgain.sizes, icon.sizes);
        EXPECT_EQ(iconAgain.bytes, icon.bytes) << "the status image itself";
        const auto layout = m_session.menu().layout(&error);
        ASSERT_TRUE(layout) << error.toStdString();
        EXPECT_EQ(layout->childLabels(), labels) << "the whole menu";
    }

    // The menu works through the new watcher: choosing the favourite makes it the default.
    const StatusNotifierItemAddress item = *m_session.item();
    const DBusMenuReader reader = m_session.menu();
    const auto menu = reader.layout(&error);
    ASSERT_TRUE(menu) << error.toStdString();
    // -1 marks "not found". Only top-level items are searched, so the match is the favourite item,
    // not the server item inside the region submenu.
    int favourite = -1;
    for (const DBusMenuNode &child : menu->visibleChildren()) {
        if (child.label == QStringLiteral("Aegwynn")) {
            favourite = child.id;
            break;
        }
    }
    ASSERT_NE(favourite, -1) << menu->childLabels().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(reader.click(favourite, &error)) << error.toStdString();
    // Choosing the favourite makes Aegwynn the default, so the tooltip becomes its name, load and
    // type, then the update line.
    EXPECT_EQ(waitForToolTip(item, QStringLiteral("Aegwynn: ")), QStringLiteral("Aegwynn: Medium (PVP)\n") + kUpdated);
    EXPECT_NE(iconOf(item).bytes, icon.bytes) << "the default server's image replaced the down image";

    // ---- the notification daemon restarts: the next alert reaches the new one ----
    firstDaemon->stop();
    // The first daemon is stopped and destroyed before the second one starts.
    firstDaemon.reset();
    FakeNotificationServer secondDaemon;
    ASSERT_TRUE(secondDaemon.start(&error)) << error.toStdString();
    // The new feed moves Aegwynn from Medium to High, so the refresh fires the rule configured at
    // start.
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedXml(feed(QStringLiteral("High")))));
    // Refresh is found in the layout read before the daemon restart.
    const DBusMenuNode *refresh = menu->find(QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh);
    ASSERT_TRUE(reader.click(refresh->id, &error)) << error.toStdString();
    // Waits up to 20 s for at least one notification on the new daemon.
    ASSERT_TRUE(secondDaemon.waitForNotifications(1, 20000)) << "the alert did not reach the new daemon";
    const ReceivedNotification received = secondDaemon.notifications().first();
    EXPECT_EQ(received.appName, QStringLiteral("Tarnwick"));
    EXPECT_TRUE(received.body.contains(QStringLiteral("Aegwynn"))) << received.body.toStdString();
}
