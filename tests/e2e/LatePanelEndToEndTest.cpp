// A panel that starts after the application, as at a login with autostart: on X11 a panel that
// hosts only StatusNotifierItems (its watcher comes late, then restarts), and a panel with only
// an XEmbed tray (trayer, started late), each met by the real application.

#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FeedDocument.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>

namespace {

const QString kUpdated = QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM");

// The menu label the application shows once it has read the feed; the test expects it among the
// menu's entries at every arrival of the panel.
QVariant itemProperty(const StatusNotifierItemAddress &item, const QString &name)
{
    // Reads one property of the application's StatusNotifierItem through
    // org.freedesktop.DBus.Properties.Get, blocking for up to 10 seconds. An error reply, or a
    // reply with no arguments, gives an invalid QVariant; otherwise the value is unwrapped from
    // its QDBusVariant.
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The bytes of the icon's pixmaps (IconPixmap, a(iiay)), to compare two readings.
QByteArray iconBytes(const StatusNotifierItemAddress &item)
{
    // Walks the a(iiay) array one structure at a time and appends only each pixmap's pixel bytes.
    // Widths and heights are read but dropped, so two readings compare equal when every pixmap's
    // pixels match in the same order.
    const QDBusArgument argument = itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>();
    QByteArray bytes;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        bytes += pixels;
    }
    argument.endArray();
    return bytes;
}

// The ToolTip property's title (sa(iiay)ss); Qt puts the whole tooltip there.
QString toolTipTitle(const StatusNotifierItemAddress &item)
{
    // The ToolTip value arrives as a structured QDBusArgument, which toolTipFrom takes apart so
    // that only its title is returned.
    const QDBusArgument argument = itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    return toolTipFrom(argument).title;
}

// Runs a command-line X tool on the test display, with TARNWICK_TEST_DISPLAY as DISPLAY, and
// returns what it printed. A tool still running after 10 seconds is killed, and whatever output it
// gave by then is returned.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        process.kill();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

class LatePanelEndToEnd : public TarnwickSessionTest {
protected:
    // Serves a feed with the single US realm Aegwynn, makes it the default server and starts the
    // application while no panel exists. An ASSERT failing here only returns from this helper,
    // which is why each test checks HasFatalFailure right after calling it.
    void startBeforePanel()
    {
        QString error;
        ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"),
            feedXml({ { QStringLiteral("united states"),
                { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"),
                    QStringLiteral("Online") } } } })));
        ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
        // The default server is what fills the tooltip's first line, later checked as "Aegwynn:
        // Medium (PVP)".
        ASSERT_TRUE(m_session.writeSettings({ { QStringLiteral("defaultServer"), QStringLiteral("Aegwynn") } }));
        ASSERT_TRUE(m_session.startTarnwickBeforePanel(&error)) << error.toStdString();
        // The menu is built while no panel shows it; the icon made later must show its state.
        ASSERT_TRUE(m_session.tarnwick()->waitForOutput(QRegularExpression(QStringLiteral("menu built with")), 60000))
            << m_session.tarnwick()->output().toStdString();
    }

    // The number of "status item made" lines the application has printed, that is, how many times
    // it created its tray icon.
    int statusItemsMade() const { return m_session.tarnwick()->output().count(QStringLiteral("status item made")); }
};

} // namespace

TEST_F(LatePanelEndToEnd, StatusNotifierPanelThatComesLateAndRestartsGetsTheItemEachTime)
{
    startBeforePanel();
    if (HasFatalFailure())
        return;
    QByteArray icon;
    QStringList labels;
    // Arrival 1 is the panel's late start, and arrivals 2 and 3 are restarts of its watcher. Each
    // one must find the item again, carrying the same state.
    for (int arrival = 1; arrival <= 3; ++arrival) {
        SCOPED_TRACE(arrival);
        QString error;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(m_session.restartWatcher(&error, 20000)) << error.toStdString();
        // restartWatcher waits half a second before the watcher comes; what follows is the application's part.
        std::cout << "panel " << arrival << ": item registered " << clock.elapsed() - 500
                  << " ms after the watcher appeared" << std::endl;
        const StatusNotifierItemAddress item = *m_session.item();
        // Only the first line of the title is compared: section(u'\n', 0, 0) turns "Aegwynn:
        // Medium (PVP)\n..." into "Aegwynn: Medium (PVP)".
        EXPECT_EQ(toolTipTitle(item).section(u'\n', 0, 0), QStringLiteral("Aegwynn: Medium (PVP)"))
            << "the tooltip's state";
        const QByteArray bytes = iconBytes(item);
        ASSERT_FALSE(bytes.isEmpty());
        const auto layout = m_session.menu().layout(&error);
        ASSERT_TRUE(layout) << error.toStdString();
        EXPECT_TRUE(layout->childLabels().contains(kUpdated)) << layout->childLabels().join(u'|').toStdString();
        EXPECT_TRUE(layout->find(QStringLiteral("Quit")));
        // The first arrival records the icon bytes and menu labels as the reference. Later
        // arrivals must match them exactly, so an icon or menu rebuilt with other content after a
        // restart fails here.
        if (arrival == 1) {
            icon = bytes;
            labels = layout->childLabels();
            EXPECT_NE(icon, QByteArray()) << "the default server's image";
        } else {
            EXPECT_EQ(bytes, icon) << "the same image after the panel restarted";
            EXPECT_EQ(layout->childLabels(), labels) << "the same menu after the panel restarted";
        }
    }
    // One icon for the whole run: Qt registers it again with each new watcher.
    EXPECT_EQ(statusItemsMade(), 1);

    // The menu works through the late panel.
    QString error;
    const auto menu = m_session.menu().layout(&error);
    ASSERT_TRUE(menu) << error.toStdString();
    ASSERT_TRUE(m_session.menu().click(menu->find(QStringLiteral("Quit"))->id, &error)) << error.toStdString();
    // Quit, clicked through the late panel's menu, must end the application with status 0 within
    // 20 seconds.
    EXPECT_EQ(m_session.tarnwick()->waitForExit(20000), std::optional<int>(0));
}

TEST_F(LatePanelEndToEnd, XEmbedTrayThatComesLateHostsTheIcon)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed (scripts/setup installs it)";
    startBeforePanel();
    if (HasFatalFailure())
        return;
    // No tray exists yet, so no icon may have been made. A count of 0 here and 1 at the end shows
    // the icon was made once, in answer to the tray.
    EXPECT_EQ(statusItemsMade(), 0) << "no panel, no icon yet";
    TestProcess trayer(m_session.root() + QStringLiteral("/trayer.log"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_DISPLAY"));
    ASSERT_TRUE(trayer.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--widthtype"), QStringLiteral("request"),
            QStringLiteral("--height"), QStringLiteral("24") },
        environment));
    ASSERT_TRUE(m_session.tarnwick()->waitForOutput(QRegularExpression(QStringLiteral("status item made")), 20000))
        << "the icon was not made for the XEmbed tray";
    // The icon's window ends up inside the tray's window, not on the root window.
    QString parent;
    // Tries up to 100 times, sleeping 100 ms after each miss, to find a window of class name
    // tarnwick whose parent is not the root window. Every window xdotool lists is checked on each
    // try.
    for (int attempt = 0; attempt < 100 && parent.isEmpty(); ++attempt) {
        const QString windows = run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("^tarnwick$") });
        for (const QString &window : windows.split(u'\n', Qt::SkipEmptyParts)) {
            const QString tree
                = run(QStringLiteral("xwininfo"), { QStringLiteral("-children"), QStringLiteral("-id"), window });
            const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)( \\(the root window\\))?"))
                      .match(tree);
            // xwininfo follows a top-level window's parent id with "(the root window)", which
            // fills group 2. "Parent window id: 0x2a00003" therefore counts as embedded, while
            // "Parent window id: 0x1e3 (the root window)" does not.
            if (match.hasMatch() && match.captured(2).isEmpty())
                parent = match.captured(1);
        }
        if (parent.isEmpty())
            QThread::msleep(100);
    }
    EXPECT_FALSE(parent.isEmpty()) << "no Tarnwick window embedded in a tray";
    EXPECT_EQ(statusItemsMade(), 1);
    trayer.stop(5000);
}
