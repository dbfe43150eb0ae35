// The real application on a Wayland session (weston's headless backend): its StatusNotifierItem
// registers, the menu is read and clicked over dbusmenu, and the preferences and friends windows
// open as mapped toplevels of the compositor, placed by it (Wayland gives clients no position).
// With TARNWICK_SCREENSHOT_DIR set, each window is also saved as a screenshot taken by weston.

#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FeedDocument.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QProcessEnvironment westonClientEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
        QFileInfo(qEnvironmentVariable("TARNWICK_TEST_WAYLAND_DISPLAY")).absolutePath());
    return environment;
}

// weston's scene graph (its debug protocol): every mapped surface with its title.
QString sceneGraph()
{
    QProcess debug;
    debug.setProcessEnvironment(westonClientEnvironment());
    debug.start(QStringLiteral("weston-debug"), { QStringLiteral("scene-graph") });
    if (!debug.waitForFinished(5000)) {
        debug.kill();
        debug.waitForFinished(1000);
    }
    return QString::fromUtf8(debug.readAllStandardOutput());
}

bool waitForWindow(const QString &title, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (sceneGraph().contains(QStringLiteral("title: ") + title)
            || sceneGraph().contains(QStringLiteral("'") + title + QStringLiteral("'")))
            return true;
        QThread::msleep(200);
    }
    return false;
}

void screenshot(const QString &name)
{
    const QString directory = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (directory.isEmpty())
        return;
    QProcess shooter;
    shooter.setProcessEnvironment(westonClientEnvironment());
    shooter.setWorkingDirectory(directory);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    shooter.waitForFinished(10000);
    // weston-screenshooter names its file by the time; keep the newest as the window's picture.
    QDir out(directory);
    const QStringList taken = out.entryList({ QStringLiteral("wayland-screenshot-*.png") }, QDir::Files, QDir::Time);
    if (!taken.isEmpty()) {
        out.remove(name);
        out.rename(taken.first(), name);
    }
}

class WaylandEndToEnd : public TarnwickSessionTest { };

} // namespace

TEST_F(WaylandEndToEnd, TrayMenuAndWindowsOnAHeadlessCompositor)
{
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_WAYLAND_DISPLAY"))
        GTEST_SKIP() << "no Wayland compositor: run under with_headless_weston.sh";
    QString error;
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"),
        feedXml({ { QStringLiteral("united states"),
            { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"),
                QStringLiteral("Online") } } } })));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    QProcessEnvironment &environment = m_session.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            return m.find(QStringLiteral("Refresh")) && m.find(QStringLiteral("Currently Playing As..."));
        },
        60000);
    ASSERT_TRUE(built) << "no menu on Wayland";

    for (const QString &item : { QStringLiteral("Preferences..."), QStringLiteral("Friends...") }) {
        const DBusMenuNode *node = built->find(item);
        ASSERT_TRUE(node) << item.toStdString();
        ASSERT_TRUE(reader.click(node->id, &error)) << error.toStdString();
        const QString title = item.chopped(3);
        EXPECT_TRUE(waitForWindow(title, 20000)) << title.toStdString() << " not mapped:\n"
                                                 << sceneGraph().toStdString();
        QThread::msleep(500);
        screenshot(title.toLower() + QStringLiteral("-wayland.png"));
    }
    EXPECT_EQ(m_session.stopTarnwick(), 0);
}
