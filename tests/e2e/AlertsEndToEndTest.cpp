// The real application fires the alert rules stored in its settings file when a refresh of the
// served feed changes a server's load: the desktop's notification daemon (a fake on the session
// bus) receives the notification, and the rule's script runs once.

#include "core/TWRules.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FakeNotificationServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Only Argent Dawn's load and the updated stamp vary; Aegwynn stays Medium and both servers stay
// Online.
QByteArray feedXml(const QString &updated, const QString &argentDawnLoad)
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<servers updated=\"%1\">\n<realm timezone=\"united states\">\n"
        "<server><name>Aegwynn</name><type>PVP</type><load>Medium</load><status>Online</status></server>\n"
        "<server><name>Argent Dawn</name><type>RP</type><load>%2</load><status>Online</status></server>\n"
        "</realm>\n</servers>\n")
        .arg(updated, argentDawnLoad)
        .toUtf8();
}

// A missing or unreadable file gives an empty list, which the poll below reads as not run yet;
// empty lines are dropped.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Checks done first, so a condition already true returns at once. Otherwise it polls every 50 ms
// until the deadline, then returns false.
bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

class AlertsEndToEnd : public TarnwickSessionTest { };

} // namespace

TEST_F(AlertsEndToEnd, StoredRulesFireOnALoadChangeOfTheServedFeed)
{
    FakeNotificationServer notifications;
    QString error;
    ASSERT_TRUE(notifications.start(&error)) << error.toStdString();

    // The script appends one line per run to ranFile, so the line count counts runs, and $#
    // records how many arguments each run got.
    const QString ranFile = m_session.root() + QStringLiteral("/script-ran");
    const QString scriptPath = m_session.root() + QStringLiteral("/on load change.sh");
    {
        QFile script(scriptPath);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"ran with $# arguments\" >> '%1'\n").arg(ranFile).toUtf8());
        script.close();
        // Owner execute permission is set after writing so the file can be started directly
        // through its #! line.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString server = QStringLiteral("Argent Dawn");
    // Expected outcome once Argent Dawn goes from Low to High: ChangesToHeavy gives one
    // notification and ChangesLoad gives one script run. Aegwynn's load and both servers' status
    // stay unchanged, so the other two rules stay silent.
    const QList<TWRules> rules {
        TWRules(server, TWRules::ChangesToHeavy, TWRules::Notify),
        TWRules(server, TWRules::ChangesLoad, TWRules::RunScript, QUrl::fromLocalFile(scriptPath).toString()),
        TWRules(QStringLiteral("Aegwynn"), TWRules::ChangesLoad, TWRules::Notify),
        TWRules(server, TWRules::GoesOffline, TWRules::Notify),
    };

    // The feed exists before the server starts, and the rules are in the settings before the
    // application starts, so its first fetch already sees both.
    ASSERT_TRUE(m_session.writeFeed(
        QStringLiteral("us"), feedXml(QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000"), QStringLiteral("Low"))));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("Rules"), TWRules::archivedDataWithRules(rules) } }));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();

    // Waits up to 60 s, polling the menu, until both items appear.
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            // Before the first build "Refresh" already stands under a not-available line.
            return m.find(QStringLiteral("Refresh")) && m.find(QStringLiteral("Currently Playing As..."));
        },
        60000);
    ASSERT_TRUE(built) << "the menu was never built";
    // A pause so that anything the first fetch wrongly fired would arrive before the two checks
    // below.
    QThread::msleep(500);
    EXPECT_TRUE(notifications.notifications().isEmpty()) << "servers seen for the first time fire nothing";
    EXPECT_FALSE(QFile::exists(ranFile));

    // Argent Dawn goes from Low to High; Aegwynn stays as it was.
    ASSERT_TRUE(m_session.writeFeed(
        QStringLiteral("us"), feedXml(QStringLiteral("Fri, 4 Dec 2026 14:05:00 +0000"), QStringLiteral("High"))));
    // Clicking Refresh over dbusmenu makes the application fetch the rewritten feed now.
    ASSERT_TRUE(reader.click(built->find(QStringLiteral("Refresh"))->id, &error)) << error.toStdString();

    ASSERT_TRUE(notifications.waitForNotifications(1, 20000)) << "no notification arrived";
    ASSERT_TRUE(waitFor([&] { return !fileLines(ranFile).isEmpty(); }, 20000)) << "the script did not run";
    // Room for a doubled notification or a second run of the script to show up.
    QThread::msleep(1500);

    const auto received = notifications.notifications();
    // After the extra wait, exactly one notification must be there; a second would mean a rule
    // fired twice.
    ASSERT_EQ(received.size(), 1);
    const ReceivedNotification &n = received.first();
    EXPECT_EQ(n.appName, QStringLiteral("Tarnwick"));
    EXPECT_EQ(n.summary, QStringLiteral("Server Alert"));
    EXPECT_EQ(n.body, QStringLiteral("Argent Dawn has reached a High load"));
    // replacesId 0 makes it a new notification, expireTimeout 0 means it does not expire, and
    // urgency 1 is normal urgency.
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_TRUE(n.actions.isEmpty());
    EXPECT_EQ(n.expireTimeout, 0);
    EXPECT_EQ(n.hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_EQ(n.hints.value(QStringLiteral("x-tarnwick-notification-name")).toString(), QStringLiteral("Alerts"));
    const QVariantMap image = n.hints.value(QStringLiteral("image-data")).toMap();
    EXPECT_FALSE(image.value(QStringLiteral("data")).toByteArray().isEmpty()) << "the application icon";

    // One line means exactly one run, and that no arguments were passed to the script.
    EXPECT_EQ(fileLines(ranFile), QStringList { QStringLiteral("ran with 0 arguments") });

    // The rules stay as they were stored: nothing in this run changed them.
    EXPECT_EQ(m_session.stopTarnwick(), 0);
    const auto stored = TWRules::rulesFromArchive(m_session.settings().value(QStringLiteral("Rules")).toByteArray());
    ASSERT_TRUE(stored);
    // The decoded archive must equal the list written, so the run neither rewrote nor reordered
    // the stored rules.
    EXPECT_EQ(*stored, rules);
}
