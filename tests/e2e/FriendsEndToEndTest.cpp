// Two users of the real application meet through the reference server's friends service. Each
// copy runs in a session of its own (its own session bus with a gnome-keyring, its own HOME and
// XDG folders), as one copy runs per session; with_two_session_buses.sh starts the two buses.
//
// Everything the users do goes through the real interface: the friends window is driven with
// xdotool on the test display (the account form, the "Account created." alert, the characters
// table, the search sheet), and the status menu is read and clicked over com.canonical.dbusmenu,
// as a panel does ("Friends...", the character chosen in "Currently Playing As...", the friend
// items). The passwords go to each session's keyring as the application stores them. The game is
// a stand-in process whose command line starts with Wow.exe. Alice marks Bruno "Notify", and her
// desktop's notification daemon (a fake on her session's bus) hears once of his start.
//
// Test-only settings of the application, from its environment:
//   TARNWICK_TEST_FRIENDS_POLL_MS  the friends poll interval (the product polls every 60 s)
//   TARNWICK_TEST_GAME_WATCH_MS    the game watcher's interval (the product ticks every 2 minutes and looks at once
//   when a Wine loader starts) TARNWICK_TEST_PROC_ROOT        the process table the game watcher scans; the side that
//   does
//                                  not play gets an empty one, so the stand-in is only the other's

#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/Xdotool.h"
#include "tests/fakes/FakeNotificationServer.h"
#include "tests/fakes/FeedDocument.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

namespace {

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (condition())
            return true;
        QThread::msleep(100);
    }
    return condition();
}

// One user: the application in its own session, and what the user types.
struct Side {
    Side(const char *label, QString user, QString password, QString characterName, QString realm)
        : label(label)
        , user(std::move(user))
        , password(std::move(password))
        , characterName(std::move(characterName))
        , realm(std::move(realm))
    {
    }

    const char *label;
    QString user;
    QString password;
    QString characterName;
    QString realm;
    TarnwickSession session;

    QString characterTitle() const { return characterName + QStringLiteral(" on ") + realm; }
    QString pid() const { return QString::number(session.tarnwick()->pid()); }

    // The visible window of this copy with exactly this title, waiting for it to appear.
    QString window(const QString &title, int milliseconds = 15000) const
    {
        QString found;
        (void)waitFor(
            [&] {
                const auto ids = xdotool({ QStringLiteral("search"), QStringLiteral("--all"),
                    QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid(), QStringLiteral("--name"),
                    QLatin1Char('^') + title + QLatin1Char('$') });
                found = ids && !ids->isEmpty() ? ids->split(QLatin1Char('\n')).first() : QString();
                return !found.isEmpty();
            },
            milliseconds);
        return found;
    }
};

// The pointer arrives first and rests a moment: a press that comes with the pointer's entry into
// another window can be lost.
bool clickIn(const QString &window, int x, int y, int clicks = 1)
{
    if (!xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y) }))
        return false;
    QThread::msleep(150);
    return xdotool(
        { QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("1") })
        .has_value();
}

bool typeText(const QString &text)
{
    return xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text }).has_value();
}

bool key(const QString &name)
{
    return xdotool({ QStringLiteral("key"), name }).has_value();
}

// Without a window manager the window stacked last is on top, and keys go to the window given the
// input focus.
void raise(const QString &window)
{
    xdotool({ QStringLiteral("windowraise"), window });
}

void focus(const QString &window)
{
    xdotool({ QStringLiteral("windowfocus"), QStringLiteral("--sync"), window });
}

QString describe(const std::optional<DBusMenuNode> &menu)
{
    if (!menu)
        return QStringLiteral("(no menu)");
    QString out;
    for (const DBusMenuNode &item : menu->visibleChildren())
        out += QStringLiteral("  %1%2\n")
                   .arg(item.isSeparator ? QStringLiteral("-") : item.label,
                       item.hasSubmenu ? QStringLiteral(" > ") + item.childLabels().join(QStringLiteral(", "))
                                       : QString());
    return out;
}

class FriendsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_DISPLAY"))
            GTEST_SKIP() << "TARNWICK_TEST_DISPLAY is not set: the test needs an X server (scripts/test starts Xvfb)";
        if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_BUS_A") || qEnvironmentVariableIsEmpty("TARNWICK_TEST_BUS_B"))
            GTEST_SKIP() << "no session buses of its own: run it under tests/e2e/with_two_session_buses.sh";
        if (!xdotool({ QStringLiteral("version") }))
            GTEST_SKIP() << "xdotool cannot reach the test display";
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        for (Side *side : { &m_alice, &m_bruno }) {
            if (side->session.tarnwick())
                std::cerr << "---- tarnwick log (" << side->label << ") ----\n"
                          << side->session.tarnwick()->output().toStdString() << std::endl;
        }
        if (m_alice.session.server())
            std::cerr << "---- server log ----\n" << m_alice.session.server()->output().toStdString() << std::endl;
    }

    Side m_alice { "A", QStringLiteral("alice"), QStringLiteral("alice-pass-1"), QStringLiteral("Orvyn"),
        QStringLiteral("Aegwynn") };
    Side m_bruno { "B", QStringLiteral("bruno"), QStringLiteral("bruno-pass-2"), QStringLiteral("Vey"),
        QStringLiteral("Alleria") };
};

} // namespace

TEST_F(FriendsEndToEnd, TwoUsersFindEachOtherAndOneSeesTheOtherPlaying)
{
    QString error;
    ASSERT_TRUE(m_alice.session.writeFeed(QStringLiteral("us"),
        feedXml({ { QStringLiteral("united states"),
            { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"), QStringLiteral("Online") },
                { QStringLiteral("Alleria"), QStringLiteral("Normal"), QStringLiteral("High"),
                    QStringLiteral("Online") } } } })));
    const auto baseUrl = m_alice.session.startServer(&error);
    ASSERT_TRUE(baseUrl) << error.toStdString();

    QDir().mkpath(m_alice.session.root() + QStringLiteral("/no-processes"));
    for (Side *side : { &m_alice, &m_bruno }) {
        ASSERT_TRUE(side->session.writeSettings({ { QStringLiteral("ServerURL"), *baseUrl } }));
        ASSERT_TRUE(side->session.setBusAddress(
            qEnvironmentVariable(side == &m_alice ? "TARNWICK_TEST_BUS_A" : "TARNWICK_TEST_BUS_B"), &error))
            << error.toStdString();
        QProcessEnvironment &environment = side->session.environment();
        environment.insert(QStringLiteral("TARNWICK_TEST_FRIENDS_POLL_MS"), QStringLiteral("1000"));
        environment.insert(QStringLiteral("TARNWICK_TEST_GAME_WATCH_MS"), QStringLiteral("500"));
        if (side == &m_alice)
            environment.insert(
                QStringLiteral("TARNWICK_TEST_PROC_ROOT"), m_alice.session.root() + QStringLiteral("/no-processes"));
        ASSERT_TRUE(side->session.startTarnwick(&error)) << side->label << ": " << error.toStdString();
    }

    for (Side *side : { &m_alice, &m_bruno }) {
        SCOPED_TRACE(side->label);
        const DBusMenuReader menu = side->session.menu();
        const auto built = menu.waitForLayout(
            [](const DBusMenuNode &m) {
                return m.find(QStringLiteral("Quit")) && m.find(QStringLiteral("Currently Playing As..."));
            },
            60000);
        ASSERT_TRUE(built) << describe(menu.layout()).toStdString();
        ASSERT_TRUE(menu.click(built->find(QStringLiteral("Friends..."))->id, &error)) << error.toStdString();
        const QString window = side->window(QStringLiteral("Friends"));
        ASSERT_FALSE(window.isEmpty()) << "the friends window did not open";
        // Side by side, so neither covers the other.
        ASSERT_TRUE(xdotool({ QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
            QString::number(side == &m_alice ? 0 : 640), QStringLiteral("0") }));
        raise(window);

        // "Create Account..." opens the account form with the user name field focused; Return is "Create".
        ASSERT_TRUE(clickIn(window, 152, 80));
        const QString form = side->window(QStringLiteral("Create Account"));
        ASSERT_FALSE(form.isEmpty()) << "no account form";
        focus(form);
        ASSERT_TRUE(typeText(side->user));
        ASSERT_TRUE(key(QStringLiteral("Tab")));
        ASSERT_TRUE(typeText(side->password));
        ASSERT_TRUE(key(QStringLiteral("Tab")));
        ASSERT_TRUE(typeText(side->user + QStringLiteral("@example.org")));
        ASSERT_TRUE(key(QStringLiteral("Return")));
        const QString created = side->window(QStringLiteral("Account created."));
        ASSERT_FALSE(created.isEmpty()) << "no \"Account created.\" alert";
        focus(created);
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(waitFor([&] { return side->window(QStringLiteral("Account created."), 0).isEmpty(); }, 10000));

        // The sign-in's answer replaces the characters list: a row added before it would be lost.
        ASSERT_TRUE(side->session.tarnwick()->waitForOutput(
            QRegularExpression(QStringLiteral("own characters received: 0")), 20000));

        // The "Characters" tab: "+" adds a row, whose two cells are edited in place.
        raise(window);
        ASSERT_TRUE(clickIn(window, 123, 113));
        QThread::msleep(300);
        // Each step shows in the "Currently Playing As..." submenu: the new row's empty title, then
        // the title with the name, then with the realm as well.
        const auto submenuReads = [&](const QString &title) {
            return menu.waitForLayout(
                [&](const DBusMenuNode &m) {
                    const DBusMenuNode *currently = m.find(QStringLiteral("Currently Playing As..."));
                    return currently && currently->childLabels() == QStringList { title };
                },
                10000);
        };
        ASSERT_TRUE(clickIn(window, 87, 395));
        ASSERT_TRUE(submenuReads(QStringLiteral(" on "))) << describe(menu.layout()).toStdString();
        ASSERT_TRUE(clickIn(window, 73, 160, 2));
        ASSERT_TRUE(typeText(side->characterName));
        ASSERT_TRUE(key(QStringLiteral("Return")));
        ASSERT_TRUE(submenuReads(side->characterName + QStringLiteral(" on ")))
            << describe(menu.layout()).toStdString();
        ASSERT_TRUE(clickIn(window, 175, 160, 2));
        ASSERT_TRUE(typeText(side->realm));
        ASSERT_TRUE(key(QStringLiteral("Return")));
        const auto titled = submenuReads(side->characterTitle());
        ASSERT_TRUE(titled) << describe(menu.layout()).toStdString();
        ASSERT_TRUE(clickIn(window, 45, 113));
    }

    // Each finds the other in the search sheet and adds the first result.
    for (auto [side, other] : { std::pair { &m_alice, &m_bruno }, std::pair { &m_bruno, &m_alice } }) {
        SCOPED_TRACE(side->label);
        const QString window = side->window(QStringLiteral("Friends"));
        raise(window);
        ASSERT_TRUE(clickIn(window, 87, 343));
        const QString sheet = side->window(QStringLiteral("Find Friends"));
        ASSERT_FALSE(sheet.isEmpty()) << "no search sheet";
        focus(sheet);
        ASSERT_TRUE(typeText(other->user));
        ASSERT_TRUE(key(QStringLiteral("Return")));
        // The first result is the other user (the service matches user names); Add, then Done.
        ASSERT_TRUE(side->session.tarnwick()->waitForOutput(
            QRegularExpression(QStringLiteral("search results received: 1")), 20000));
        ASSERT_TRUE(clickIn(sheet, 33, 47));
        ASSERT_TRUE(clickIn(sheet, 72, 247));
        ASSERT_TRUE(clickIn(sheet, 204, 247));
        ASSERT_TRUE(waitFor([&] { return side->window(QStringLiteral("Find Friends"), 0).isEmpty(); }, 10000))
            << "the sheet did not end";
    }

    // Friends of each other and both signed in: each menu shows the other, not playing.
    for (auto [side, other] : { std::pair { &m_alice, &m_bruno }, std::pair { &m_bruno, &m_alice } }) {
        SCOPED_TRACE(side->label);
        const DBusMenuReader menu = side->session.menu();
        const auto listed = menu.waitForLayout([&](const DBusMenuNode &m) { return m.find(other->user); }, 30000);
        ASSERT_TRUE(listed) << "no item for " << other->user.toStdString() << ":\n"
                            << describe(menu.layout()).toStdString();
        const QStringList top = listed->childLabels();
        EXPECT_EQ(top.indexOf(other->user), top.indexOf(QStringLiteral("-"), 3) + 1)
            << "directly below the favourites' separator:\n"
            << describe(listed).toStdString();

        // The character chosen in "Currently Playing As..." becomes the current one.
        const DBusMenuNode *character
            = listed->find(QStringLiteral("Currently Playing As..."))->find(side->characterTitle());
        ASSERT_TRUE(character);
        ASSERT_TRUE(menu.click(character->id, &error)) << error.toStdString();
    }

    // Alice marks Bruno "Notify" in her friends window; her desktop's notification daemon (a fake on
    // her session's bus) will hear of his start.
    FakeNotificationServer aliceNotifications;
    aliceNotifications.setBusAddress(qEnvironmentVariable("TARNWICK_TEST_BUS_A"));
    ASSERT_TRUE(aliceNotifications.start(&error)) << error.toStdString();
    {
        const QString window = m_alice.window(QStringLiteral("Friends"));
        raise(window);
        ASSERT_TRUE(clickIn(window, 134, 158)) << "the Notify box of the first friend row";
        ASSERT_TRUE(m_alice.session.tarnwick()->waitForOutput(
            QRegularExpression(QStringLiteral("notify when friend \\S+ starts playing: on")), 10000));
    }

    // Bruno's game starts: Alice's menu shows him playing as his current character at her next poll.
    // Alice's own watcher scans an empty process table, so she stays not playing.
    QProcess game;
    game.start(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), QStringLiteral("exec -a Wow.exe sleep 120") });
    ASSERT_TRUE(game.waitForStarted(10000));
    const QString playing = m_bruno.user + QStringLiteral(" as ") + m_bruno.characterTitle();
    const DBusMenuReader aliceMenu = m_alice.session.menu();
    const auto seenPlaying = aliceMenu.waitForLayout([&](const DBusMenuNode &m) { return m.find(playing); }, 30000);
    EXPECT_TRUE(seenPlaying) << "Alice's menu never showed \"" << playing.toStdString() << "\":\n"
                             << describe(aliceMenu.layout()).toStdString();
    if (seenPlaying) {
        EXPECT_FALSE(seenPlaying->find(playing)->iconData.isEmpty()) << "the item carries the status image";
        EXPECT_FALSE(seenPlaying->find(m_bruno.user)) << "the not-playing item was updated, not joined by another";
    }
    // Exactly one notification: titled with his name, his character as its text.
    EXPECT_TRUE(aliceNotifications.waitForNotifications(1, 30000)) << "Alice heard nothing of Bruno's start";
    QThread::msleep(3000);
    const QList<ReceivedNotification> heard = aliceNotifications.notifications();
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().summary, m_bruno.user);
    EXPECT_EQ(heard.first().body, m_bruno.characterTitle());
    const auto brunoSees = m_bruno.session.menu().layout();
    ASSERT_TRUE(brunoSees);
    EXPECT_TRUE(brunoSees->find(m_alice.user)) << "Alice is not playing:\n" << describe(brunoSees).toStdString();

    // The game ends: back to not playing.
    game.kill();
    game.waitForFinished(10000);
    EXPECT_TRUE(
        aliceMenu.waitForLayout([&](const DBusMenuNode &m) { return m.find(m_bruno.user) && !m.find(playing); }, 30000))
        << describe(aliceMenu.layout()).toStdString();
}
