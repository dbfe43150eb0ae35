// The real application on a Wayland session (weston's headless backend): its StatusNotifierItem
// registers, the menu is read and clicked over dbusmenu, and the preferences and friends windows
// open as mapped toplevels of the compositor, placed by it (Wayland gives clients no position).
// With TARNWICK_SCREENSHOT_DIR set, each window is also saved as a screenshot taken by weston.

#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/WestonClient.h"
#include "tests/fakes/FeedDocument.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

bool waitForWindow(const QString &title, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (westonSceneGraph().contains(QStringLiteral("title: ") + title)
            || westonSceneGraph().contains(QStringLiteral("'") + title + QStringLiteral("'")))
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

// The sizes of the status item's icon pixmaps (IconPixmap, a(iiay)).
QList<int> iconPixmapWidths(const StatusNotifierItemAddress &item)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 10000);
    QList<int> widths;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return widths;
    const QDBusArgument argument = reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        widths.append(width);
    }
    argument.endArray();
    return widths;
}

// Run at scale 1 and at scale 2 (QT_SCALE_FACTOR, a HiDPI screen).
class WaylandEndToEnd : public TarnwickSessionTest, public ::testing::WithParamInterface<int> { };

} // namespace

TEST_P(WaylandEndToEnd, TrayMenuAndWindowsOnAHeadlessCompositor)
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
    const int scale = GetParam();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            return m.find(QStringLiteral("Refresh")) && m.find(QStringLiteral("Currently Playing As..."));
        },
        60000);
    ASSERT_TRUE(built) << "no menu on Wayland";
    // The panel gets a pixmap large enough for a 22-point icon on this screen (44 pixels at scale 2),
    // drawn from the SVG at that size (see MenuImagesTest), which it only ever has to shrink.
    const QList<int> widths = iconPixmapWidths(*m_session.item());
    ASSERT_FALSE(widths.isEmpty());
    QStringList shown;
    for (int width : widths)
        shown.append(QString::number(width));
    EXPECT_GE(*std::max_element(widths.begin(), widths.end()), 22 * scale)
        << "pixmap widths: " << shown.join(QLatin1Char(' ')).toStdString();

    for (const QString &item : { QStringLiteral("Preferences..."), QStringLiteral("Friends...") }) {
        const DBusMenuNode *node = built->find(item);
        ASSERT_TRUE(node) << item.toStdString();
        ASSERT_TRUE(reader.click(node->id, &error)) << error.toStdString();
        const QString title = item.chopped(3);
        EXPECT_TRUE(waitForWindow(title, 20000)) << title.toStdString() << " not mapped:\n"
                                                 << westonSceneGraph().toStdString();
        QThread::msleep(500);
        screenshot(
            title.toLower() + (scale == 1 ? QStringLiteral("-wayland.png") : QStringLiteral("-wayland-scale2.png")));
    }
    EXPECT_EQ(m_session.stopTarnwick(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scale, WaylandEndToEnd, ::testing::Values(1, 2));
