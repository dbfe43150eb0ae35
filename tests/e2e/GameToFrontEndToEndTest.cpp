// "Launch World of Warcraft" while the game runs, on the real application: on X11 (under openbox,
// see with_openbox_display.sh) the window manager is asked to activate the game's window, whether
// the window belongs to the game's process or to a child it started (as under Wine), and a game
// without a window yet gets a notification; on Wayland (with_headless_weston.sh), where a program
// may not raise another's window, a notification says the game is already running.

#include "tests/e2e/E2eHarness.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/FeedDocument.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#ifndef STAND_IN_WINDOW
#error "STAND_IN_WINDOW must name the stand-in window program"
#endif

namespace {

const QString kLaunch = QStringLiteral("Launch World of Warcraft");
const QString kRunning = QStringLiteral("The game is already running");

QProcessEnvironment displayEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

// The window the window manager calls active (the root window's _NET_ACTIVE_WINDOW), 0 when none.
quint64 activeWindow()
{
    QProcess xprop;
    xprop.setProcessEnvironment(displayEnvironment());
    xprop.start(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW") });
    xprop.waitForFinished(5000);
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)"))
                                              .match(QString::fromLatin1(xprop.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toULongLong(nullptr, 16) : 0;
}

bool waitForActive(quint64 window, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (activeWindow() == window)
            return true;
        QThread::msleep(100);
    }
    return activeWindow() == window;
}

// How the stand-in game shows its window.
enum class GameShape {
    WindowInGameProcess, // the game's own process (Wow.exe) has the window
    WindowInChild, // the game's process starts a child that has it, as Wine's loaders do
    NoWindow, // the game runs but has no window yet (still loading)
};

class GameToFrontEndToEnd : public TarnwickSessionTest {
protected:
    void SetUp() override
    {
        TarnwickSessionTest::SetUp();
        if (IsSkipped())
            return;
        QString error;
        ASSERT_TRUE(m_notifications.start(&error)) << error.toStdString();
        ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"),
            feedXml({ { QStringLiteral("united states"),
                { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"),
                    QStringLiteral("Online") } } } })));
        ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
        ASSERT_TRUE(m_session.writeSettings());
    }

    void TearDown() override
    {
        for (auto &process : m_processes)
            process->stop(5000);
        TarnwickSessionTest::TearDown();
    }

    // Starts a process of the test, by a link of the given name to program; nullptr when it did not start.
    TestProcess *startAs(const QString &name, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment)
    {
        const QString folder = m_session.root() + QStringLiteral("/bin-%1").arg(m_processes.size());
        QDir().mkpath(folder);
        const QString link = folder + QLatin1Char('/') + name;
        if (!QFile::link(program, link))
            return nullptr;
        auto process = std::make_unique<TestProcess>(folder + QStringLiteral("/log"));
        if (!process->start(link, arguments, environment))
            return nullptr;
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // The X window id a stand-in window printed, 0 when it printed none in time.
    static quint64 windowOf(TestProcess *process)
    {
        const auto match = process->waitForOutput(QRegularExpression(QStringLiteral("^window (0x[0-9a-f]+)")), 30000);
        return match ? match->captured(1).toULongLong(nullptr, 16) : 0;
    }

    void clickLaunch()
    {
        QString error;
        const auto menu
            = m_session.menu().waitForLayout([](const DBusMenuNode &m) { return m.find(kLaunch) != nullptr; }, 60000);
        ASSERT_TRUE(menu) << "no " << kLaunch.toStdString() << " in the menu";
        ASSERT_TRUE(m_session.menu().click(menu->find(kLaunch)->id, &error)) << error.toStdString();
    }

    FakeNotificationServer m_notifications;
    std::vector<std::unique_ptr<TestProcess>> m_processes;
};

class GameToFrontOnX11 : public GameToFrontEndToEnd, public ::testing::WithParamInterface<GameShape> { };

} // namespace

TEST_P(GameToFrontOnX11, LaunchCommandActivatesTheRunningGamesWindow)
{
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_OPENBOX"))
        GTEST_SKIP() << "no window manager on the test display: run under with_openbox_display.sh";
    QString error;
    const QString standIn = QStringLiteral(STAND_IN_WINDOW);
    const QProcessEnvironment environment = displayEnvironment();
    quint64 gameWindow = 0;
    switch (GetParam()) {
    case GameShape::WindowInGameProcess: {
        TestProcess *game = startAs(QStringLiteral("Wow.exe"), standIn, { QStringLiteral("Game window") }, environment);
        ASSERT_TRUE(game);
        gameWindow = windowOf(game);
        ASSERT_NE(gameWindow, 0u) << game->output().toStdString();
        break;
    }
    case GameShape::WindowInChild: {
        // The game's process is a shell named Wow.exe whose child has the window; the child ends with it.
        TestProcess *game = startAs(QStringLiteral("Wow.exe"), QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("trap 'kill $child' TERM; \"$0\" 'Game window' & child=$!; wait"),
                standIn },
            environment);
        ASSERT_TRUE(game);
        gameWindow = windowOf(game);
        ASSERT_NE(gameWindow, 0u) << game->output().toStdString();
        break;
    }
    case GameShape::NoWindow:
        ASSERT_TRUE(
            startAs(QStringLiteral("Wow.exe"), QStringLiteral("/bin/sleep"), { QStringLiteral("600") }, environment));
        break;
    }
    // Another program's window comes after the game's and takes the focus.
    TestProcess *other
        = startAs(QStringLiteral("other-program"), standIn, { QStringLiteral("Other window") }, environment);
    ASSERT_TRUE(other);
    const quint64 otherWindow = windowOf(other);
    ASSERT_NE(otherWindow, 0u);
    ASSERT_TRUE(waitForActive(otherWindow, 10000)) << "openbox did not activate the newest window";

    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    clickLaunch();
    if (GetParam() == GameShape::NoWindow) {
        ASSERT_TRUE(m_notifications.waitForNotifications(1, 20000)) << "nothing said why nothing came forward";
        EXPECT_EQ(m_notifications.notifications().first().summary, kRunning);
        EXPECT_EQ(activeWindow(), otherWindow);
    } else {
        EXPECT_TRUE(waitForActive(gameWindow, 10000))
            << "active: 0x" << std::hex << activeWindow() << ", the game's window: 0x" << gameWindow;
        QThread::msleep(300);
        EXPECT_TRUE(m_notifications.notifications().isEmpty()) << "a notification although the game came forward";
    }
    EXPECT_EQ(m_session.tarnwick()->output().count(QStringLiteral("not starting")), 0) << "a second copy was started";
    EXPECT_EQ(m_session.stopTarnwick(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GameToFrontOnX11,
    ::testing::Values(GameShape::WindowInGameProcess, GameShape::WindowInChild, GameShape::NoWindow));

TEST_F(GameToFrontEndToEnd, OnWaylandTheLaunchCommandSaysTheGameIsAlreadyRunning)
{
    if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_WAYLAND_DISPLAY"))
        GTEST_SKIP() << "no Wayland compositor: run under with_headless_weston.sh";
    QString error;
    ASSERT_TRUE(startAs(QStringLiteral("Wow.exe"), QStringLiteral("/bin/sleep"), { QStringLiteral("600") },
        QProcessEnvironment::systemEnvironment()));
    QProcessEnvironment &environment = m_session.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    // Each time the player asks, one notification.
    for (int click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        clickLaunch();
        ASSERT_TRUE(m_notifications.waitForNotifications(click, 20000)) << "nothing said why nothing came forward";
        QThread::msleep(300);
        ASSERT_EQ(m_notifications.notifications().size(), click);
        const ReceivedNotification notification = m_notifications.notifications().last();
        EXPECT_EQ(notification.appName, QStringLiteral("Tarnwick"));
        EXPECT_EQ(notification.summary, kRunning);
        EXPECT_TRUE(notification.body.contains(QStringLiteral("front"))) << notification.body.toStdString();
    }
    EXPECT_EQ(m_session.stopTarnwick(), 0);
}
