// What the tray tells a player at a glance, read the way a panel reads it: the StatusNotifierItem's
// ToolTip property and the dbusmenu layout, through a feed that is missing at start, then good,
// then unreadable, then good again.

#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FeedDocument.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QList<FeedRealm> feed()
{
    return { { QStringLiteral("united states"),
        { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"), QStringLiteral("Online") },
            { QStringLiteral("Argent Dawn"), QStringLiteral("RP"), QStringLiteral("Low"),
                QStringLiteral("Online") } } } };
}

const QString kUpdated = QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM");

// The ToolTip property (sa(iiay)ss): icon name, icon pixmaps, title, text; title and text joined.
QString toolTipOf(const StatusNotifierItemAddress &item)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QStringLiteral("<no reply: %1>").arg(reply.errorMessage());
    const QDBusArgument argument = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    const StatusNotifierToolTip toolTip = toolTipFrom(argument);
    return toolTip.text.isEmpty() ? toolTip.title : toolTip.title + QLatin1Char('\n') + toolTip.text;
}

// Polls the tooltip until it matches (the application sets it on its own time).
QString waitForToolTip(const StatusNotifierItemAddress &item, const QRegularExpression &expected)
{
    QString last;
    for (int attempt = 0; attempt < 300; ++attempt) {
        last = toolTipOf(item);
        if (expected.match(last).hasMatch())
            return last;
        QThread::msleep(100);
    }
    return last;
}

int idOf(const DBusMenuNode &menu, const QString &label)
{
    const DBusMenuNode *node = menu.find(label);
    return node ? node->id : -1;
}

class TrayStatusEndToEnd : public TarnwickSessionTest { };

} // namespace

TEST_F(TrayStatusEndToEnd, TooltipAndMenuTellStaleDataFromADownRealm)
{
    QString error;
    // No feed file yet: the server answers 404, as a wrong address or a broken network would fail.
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("defaultServer"), QStringLiteral("Stormrage") },
        { QStringLiteral("favorites"), QVariantList { QStringLiteral("Argent Dawn") } } }));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const StatusNotifierItemAddress item = *m_session.item();
    const DBusMenuReader reader = m_session.menu();

    // ---- before the first build: one disabled line above the command items ----
    const QString notYet = QStringLiteral("Realm status not available yet (fetching has failed since ");
    auto placeholder = reader.waitForLayout(
        [&](const DBusMenuNode &m) { return m.visibleChildren().value(0).label.startsWith(notYet); }, 60000);
    ASSERT_TRUE(placeholder) << "no not-available line";
    const QStringList commands { QStringLiteral("-"), QStringLiteral("Launch World of Warcraft"),
        QStringLiteral("World of Warcraft Website"), QStringLiteral("-"), QStringLiteral("Preferences..."),
        QStringLiteral("Friends..."), QStringLiteral("-"), QStringLiteral("Refresh"),
        QStringLiteral("Ferrowind Software"), QStringLiteral("Ferrowind Blog"), QStringLiteral("-"),
        QStringLiteral("Quit") };
    EXPECT_EQ(placeholder->childLabels().mid(1), commands);
    EXPECT_FALSE(placeholder->visibleChildren().first().enabled);
    const QRegularExpression failingSince(QStringLiteral("\\(fetching has failed since \\d\\d:\\d\\d [AP]M\\)$"));
    EXPECT_TRUE(failingSince.match(placeholder->visibleChildren().first().label).hasMatch())
        << placeholder->visibleChildren().first().label.toStdString();
    const QString tipBefore
        = waitForToolTip(item, QRegularExpression(QStringLiteral("^Tarnwick\\n") + QRegularExpression::escape(notYet)));
    EXPECT_TRUE(tipBefore.startsWith(QStringLiteral("Tarnwick\n") + notYet)) << tipBefore.toStdString();

    // ---- the server answers: "Refresh" from the not-available menu builds the menu as always ----
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedXml(feed())));
    ASSERT_TRUE(reader.click(idOf(*placeholder, QStringLiteral("Refresh")), &error)) << error.toStdString();
    const QStringList builtLabels
        = QStringList { QStringLiteral("Stormrage"), kUpdated, QStringLiteral("-"), QStringLiteral("Argent Dawn"),
              QStringLiteral("-"), QStringLiteral("Currently Playing As..."), QStringLiteral("United States") }
        + commands;
    auto built = reader.waitForLayout([&](const DBusMenuNode &m) { return m.childLabels() == builtLabels; }, 60000);
    ASSERT_TRUE(built) << reader.layout()->childLabels().join(QLatin1Char('|')).toStdString();
    // The default server is not in this region's feed.
    QString tip = waitForToolTip(item, QRegularExpression(QStringLiteral("^Stormrage: not in the realm list\\n")));
    EXPECT_EQ(tip, QStringLiteral("Stormrage: not in the realm list\n") + kUpdated);

    // Choosing the favourite makes it the default: its load and type.
    ASSERT_TRUE(reader.click(built->visibleChildren().at(3).id, &error)) << error.toStdString();
    tip = waitForToolTip(item, QRegularExpression(QStringLiteral("^Argent Dawn: ")));
    EXPECT_EQ(tip, QStringLiteral("Argent Dawn: Low (RP)\n") + kUpdated);

    // ---- fetches fail: the same items, the "Updated" title says since when ----
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), QByteArray("<html>maintenance</html>")));
    ASSERT_TRUE(reader.click(idOf(*built, QStringLiteral("Refresh")), &error)) << error.toStdString();
    const QRegularExpression staleTitle(QStringLiteral("^") + QRegularExpression::escape(kUpdated)
        + QStringLiteral(" \\(not refreshed since \\d\\d:\\d\\d [AP]M\\)$"));
    auto stale = reader.waitForLayout(
        [&](const DBusMenuNode &m) { return staleTitle.match(m.visibleChildren().value(1).label).hasMatch(); }, 60000);
    ASSERT_TRUE(stale) << reader.layout()->childLabels().join(QLatin1Char('|')).toStdString();
    QStringList staleLabels = builtLabels;
    staleLabels[0] = QStringLiteral("Argent Dawn  ");
    staleLabels[1] = stale->visibleChildren().at(1).label;
    EXPECT_EQ(stale->childLabels(), staleLabels) << "no item added, none moved";
    const QString since = stale->visibleChildren().at(1).label.section(QStringLiteral("since "), 1).chopped(1);
    tip = waitForToolTip(item, QRegularExpression(QStringLiteral("not refreshed since")));
    EXPECT_EQ(
        tip, QStringLiteral("Argent Dawn: Low (RP)\n") + kUpdated + QStringLiteral("\nnot refreshed since ") + since);

    // ---- the next good fetch sets the plain title again ----
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"), feedXml(feed())));
    ASSERT_TRUE(reader.click(idOf(*stale, QStringLiteral("Refresh")), &error)) << error.toStdString();
    auto fresh = reader.waitForLayout(
        [&](const DBusMenuNode &m) { return m.visibleChildren().value(1).label == kUpdated; }, 60000);
    ASSERT_TRUE(fresh);
    tip = waitForToolTip(item, QRegularExpression(QStringLiteral("\\d PM$")));
    EXPECT_EQ(tip, QStringLiteral("Argent Dawn: Low (RP)\n") + kUpdated);
}
