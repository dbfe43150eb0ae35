// "Preferences..." in the running application: the window opens once, a region chosen in it
// rebuilds the menu from the other region's feed at once and is saved at once, quitting saves a rule
// added in the window, and a rule applied in the window is on disk before any quit.

#include "core/TWRules.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/Xdotool.h"

#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Builds a feed document with one realm holding one online, low-load server. The realm's timezone
// text is what the tests later look for as a menu heading: for example, the "united states" feed
// is waited for as "United States".
QByteArray feedXml(const QString &timezone, const QString &server)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">\n<realm timezone=\"%1\">\n"
                          "<server><name>%2</name><type>PVP</type><load>Low</load><status>Online</status></server>\n"
                          "</realm>\n</servers>\n")
        .arg(timezone, server)
        .toUtf8();
}

// The ids of the visible windows titled exactly "Preferences", waiting up to milliseconds for one.
QStringList preferencesWindows(int milliseconds)
{
    // Polls every 100 ms, with waited counting in 100 ms steps. With milliseconds 0 it searches
    // exactly once and returns at once. With 15000 it searches up to 151 times before giving up.
    for (int waited = 0;; waited += 100) {
        // The anchored pattern matches only a title that is exactly "Preferences", and
        // --onlyvisible leaves out hidden windows. A failed xdotool call gives an empty optional,
        // which is treated like finding nothing.
        const auto found = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QStringLiteral("^Preferences$") });
        if (found && !found->isEmpty())
            return found->split(QLatin1Char('\n'));
        if (waited >= milliseconds)
            return {};
        QThread::msleep(100);
    }
}

// Parses the KEY=value lines that "getwindowgeometry --shell" prints into a map, such as WIDTH and
// HEIGHT. A failed call or a missing key gives 0 on lookup, so a comparison against an expected
// size fails rather than crashing.
QMap<QString, int> geometryOf(const QString &window)
{
    QMap<QString, int> values;
    const auto shell = xdotool({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window });
    for (const QString &line : shell.value_or(QString()).split(QLatin1Char('\n'))) {
        const QStringList pair = line.split(QLatin1Char('='));
        // Only lines with exactly one '=' are kept. Blank lines, like the one left by a trailing
        // newline, are skipped.
        if (pair.size() == 2)
            values.insert(pair[0], pair[1].toInt());
    }
    return values;
}

// The fixture adds one requirement to the session fixture: xdotool must reach the test display, or
// the test is skipped rather than failed.
class PreferencesEndToEnd : public TarnwickSessionTest {
protected:
    void SetUp() override
    {
        TarnwickSessionTest::SetUp();
        // Returns before any xdotool call once the base fixture has already skipped, so a skipped
        // session does not also probe the display.
        if (IsSkipped())
            return;
        if (!xdotool({ QStringLiteral("version") }))
            GTEST_SKIP() << "xdotool cannot reach the test display";
    }
};

} // namespace

TEST_F(PreferencesEndToEnd, RegionAndRuleChosenInTheWindowTakeEffect)
{
    QString error;
    // Two feeds with different realms and servers let the menu show which region's feed it was
    // built from: "United States" with Aegwynn, or "Europe" with Kazzak.
    ASSERT_TRUE(
        m_session.writeFeed(QStringLiteral("us"), feedXml(QStringLiteral("united states"), QStringLiteral("Aegwynn"))));
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("eu"), feedXml(QStringLiteral("europe"), QStringLiteral("Kazzak"))));
    // The feed server starts before the settings are written. The second test checks that the
    // stored ServerURL equals the server's base URL.
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();
    // Waits up to 60 s for a menu that has both "Quit" and the realm heading, so the menu has been
    // built from the feed and not just the fixed items.
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) { return m.find(QStringLiteral("Quit")) && m.find(QStringLiteral("United States")); },
        60000);
    ASSERT_TRUE(built) << "no first build";
    // A zero wait makes this a single search, which checks that no window exists before
    // "Preferences..." is clicked.
    EXPECT_TRUE(preferencesWindows(0).isEmpty()) << "the window exists only once asked for";

    ASSERT_TRUE(reader.click(built->find(QStringLiteral("Preferences..."))->id, &error)) << error.toStdString();
    // Waits up to 15 s for the window to map, then requires exactly one.
    QStringList windows = preferencesWindows(15000);
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows.first();
    const QMap<QString, int> geometry = geometryOf(window);
    // 545 by 365 is the size the window has on its "General" tab; the Server Rules tab later grows
    // it to 422 high.
    EXPECT_EQ(geometry.value(QStringLiteral("WIDTH")), 545);
    EXPECT_EQ(geometry.value(QStringLiteral("HEIGHT")), 365);

    // A second "Preferences..." brings the same window forward.
    ASSERT_TRUE(reader.click(built->find(QStringLiteral("Preferences..."))->id, &error)) << error.toStdString();
    // Gives a second window 300 ms to appear before the single search compares the list of ids
    // with the first one.
    QThread::msleep(300);
    EXPECT_EQ(preferencesWindows(0), windows);

    // The region pop-up sits at the top left of the "General" tab: open it, take the next item.
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("180"),
        QStringLiteral("54"), QStringLiteral("click"), QStringLiteral("1") }));
    // The pause lets the pop-up open before the keys arrive. Down then Return moves from the
    // current item, region 0 ("United States"), to the next one, which is region 1 ("Europe").
    QThread::msleep(500);
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return") }));

    // Requires "Europe" present, "United States" gone and "Quit" present together, so a
    // half-rebuilt menu does not pass.
    const auto rebuilt = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            return m.find(QStringLiteral("Europe")) && !m.find(QStringLiteral("United States"))
                && m.find(QStringLiteral("Quit"));
        },
        20000);
    ASSERT_TRUE(rebuilt) << "the menu did not follow the region chosen in the window";
    // The Europe submenu must hold exactly the server from the eu feed.
    EXPECT_EQ(rebuilt->find(QStringLiteral("Europe"))->childLabels(), QStringList { QStringLiteral("Kazzak") });
    // The settings file is read while the application is still running, so the region must be on
    // disk as soon as it is chosen.
    EXPECT_EQ(m_session.settings().value(QStringLiteral("Region")).toInt(), 1) << "written when chosen";

    // "Server Rules", then "Add Rule" with the pop-ups as they come: the first server of the new
    // region, "Changes Load", "Display Alert".
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("120"),
        QStringLiteral("19"), QStringLiteral("click"), QStringLiteral("1") }));
    // Polls the height for up to 5 s, because the switch to the Server Rules tab resizes the
    // window over time.
    for (int waited = 0; geometryOf(window).value(QStringLiteral("HEIGHT")) != 422 && waited < 5000; waited += 100)
        QThread::msleep(100);
    EXPECT_EQ(geometryOf(window).value(QStringLiteral("HEIGHT")), 422);
    // An unchanged Y shows that the window grows downward from a fixed top edge.
    EXPECT_EQ(geometryOf(window).value(QStringLiteral("Y")), geometry.value(QStringLiteral("Y"))) << "top edge kept";
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("346"),
        QStringLiteral("86"), QStringLiteral("click"), QStringLiteral("1") }));
    // Lets the click on "Add Rule" take effect before the application is asked to quit.
    QThread::msleep(300);

    // An exit code of 0 means a normal quit, and the save on quitting is what must have stored the
    // rule.
    EXPECT_EQ(m_session.stopTarnwick(), 0);
    const QVariantMap saved = m_session.settings();
    EXPECT_EQ(saved.value(QStringLiteral("Region")).toInt(), 1);
    // The saved rule names Kazzak because the server pop-up was filled from the Europe feed after
    // the region change.
    EXPECT_EQ(TWRules::rulesFromArchive(saved.value(QStringLiteral("Rules")).toByteArray()),
        QList<TWRules> { TWRules(QStringLiteral("Kazzak"), TWRules::ChangesLoad, TWRules::DisplayAlert) });
}

TEST_F(PreferencesEndToEnd, AppliedRuleSurvivesAKill)
{
    QString error;
    ASSERT_TRUE(
        m_session.writeFeed(QStringLiteral("us"), feedXml(QStringLiteral("united states"), QStringLiteral("Aegwynn"))));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) { return m.find(QStringLiteral("United States")) && m.find(QStringLiteral("Quit")); },
        60000);
    ASSERT_TRUE(built) << "no first build";
    ASSERT_TRUE(reader.click(built->find(QStringLiteral("Preferences..."))->id, &error)) << error.toStdString();
    const QStringList windows = preferencesWindows(15000);
    ASSERT_EQ(windows.size(), 1);
    const QString window = windows.first();
    // Both helpers capture the window id by reference and click or measure relative to that
    // window.
    const auto click = [&window](int x, int y) {
        return xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
            QString::number(y), QStringLiteral("click"), QStringLiteral("1") });
    };
    // Returns the result of a final check after up to 5 s of polling, so the caller's ASSERT fails
    // if the height never arrives.
    const auto waitForHeight = [&window](int height) {
        for (int waited = 0; geometryOf(window).value(QStringLiteral("HEIGHT")) != height && waited < 5000;
             waited += 100)
            QThread::msleep(100);
        return geometryOf(window).value(QStringLiteral("HEIGHT")) == height;
    };

    // "Server Rules", "Add Rule" with the pop-ups as they come, back to "General", "Apply".
    ASSERT_TRUE(click(120, 19));
    ASSERT_TRUE(waitForHeight(422));
    ASSERT_TRUE(click(346, 86));
    QThread::msleep(300);
    // Back on "General", the window must return to 365 high before the "Apply" button's position
    // is valid.
    ASSERT_TRUE(click(45, 19));
    ASSERT_TRUE(waitForHeight(365));
    ASSERT_TRUE(click(467, 334));

    // Aegwynn is the only server in the single us feed, so it is the first server offered in the
    // rule editor.
    const QList<TWRules> applied { TWRules(QStringLiteral("Aegwynn"), TWRules::ChangesLoad, TWRules::DisplayAlert) };
    const auto storedRules = [this] {
        return TWRules::rulesFromArchive(m_session.settings().value(QStringLiteral("Rules")).toByteArray());
    };
    // Polls the file for up to 10 s without asserting. The check after the kill decides the
    // outcome.
    for (int waited = 0; storedRules() != applied && waited < 10000; waited += 100)
        QThread::msleep(100);
    // The process must still be running, so that the rules found on disk afterwards were not
    // written by a normal quit.
    ASSERT_TRUE(m_session.tarnwick()->isRunning());
    ::kill(pid_t(m_session.tarnwick()->pid()), SIGKILL);
    // waitForExit is expected to return -1 for the killed process rather than an exit code.
    EXPECT_EQ(m_session.tarnwick()->waitForExit(10000), -1);
    EXPECT_EQ(storedRules(), applied) << "the applied rule is lost with the process";
    // The ServerURL written before launch must still be present, so the save on "Apply" kept the
    // other keys.
    EXPECT_EQ(m_session.settings().value(QStringLiteral("ServerURL")).toString(), m_session.baseUrl());
}

// "Start Tarnwick when I log in", clicked in the real window: the autostart entry appears and starts
// the real binary; an entry switched off elsewhere (Hidden=true) shows as off and is replaced when
// switched on; switching off removes it. Escape (typed over the window, which has the pointer)
// closes the window.
TEST_F(PreferencesEndToEnd, StartAtLoginWritesAndRemovesTheAutostartEntry)
{
    QString error;
    ASSERT_TRUE(
        m_session.writeFeed(QStringLiteral("us"), feedXml(QStringLiteral("united states"), QStringLiteral("Aegwynn"))));
    ASSERT_TRUE(m_session.startServer(&error)) << error.toStdString();
    ASSERT_TRUE(m_session.writeSettings());
    ASSERT_TRUE(m_session.startTarnwick(&error)) << error.toStdString();
    const DBusMenuReader reader = m_session.menu();
    const auto built = reader.waitForLayout(
        [](const DBusMenuNode &m) { return m.find(QStringLiteral("Quit")) && m.find(QStringLiteral("United States")); },
        60000);
    ASSERT_TRUE(built) << "no first build";
    // The menu item id is read once and reused for both openings of the window.
    const int preferencesId = built->find(QStringLiteral("Preferences..."))->id;
    const QString entryPath = m_session.configHome() + QStringLiteral("/autostart/tarnwick.desktop");

    // Uses EXPECT inside the lambda because ASSERT cannot return a QString. An empty result,
    // meaning not exactly one window, is what the callers assert against.
    auto openWindow = [&]() -> QString {
        QString clickError;
        EXPECT_TRUE(reader.click(preferencesId, &clickError)) << clickError.toStdString();
        const QStringList windows = preferencesWindows(15000);
        return windows.size() == 1 ? windows.first() : QString();
    };
    // The check box sits right of the region pop-up on the "General" tab.
    auto clickStartAtLogin = [&](const QString &window) {
        return xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("330"),
                           QStringLiteral("54"), QStringLiteral("click"), QStringLiteral("1") })
            .has_value();
    };
    // Polls for up to 10 s in 100 ms steps and checks once more after the last sleep.
    auto waitFor = [](const std::function<bool()> &condition) {
        for (int waited = 0; waited < 10000; waited += 100) {
            if (condition())
                return true;
            QThread::msleep(100);
        }
        return condition();
    };
    // Returns an empty array when the entry cannot be opened, such as after it has been removed.
    auto entryText = [&] {
        QFile file(entryPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    QString window = openWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(clickStartAtLogin(window));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(entryPath); })) << "no autostart entry written";
    const std::optional<DesktopEntry> entry = DesktopEntry::fromData(entryText());
    ASSERT_TRUE(entry);
    // The Exec line must split into exactly one argument: an absolute path to an executable file
    // named "tarnwick".
    const auto command = DesktopEntry::execArguments(entry->exec);
    ASSERT_TRUE(command && command->size() == 1) << entry->exec.toStdString();
    const QFileInfo program(command->first());
    EXPECT_TRUE(program.isAbsolute() && program.isExecutable() && program.fileName() == QStringLiteral("tarnwick"))
        << command->first().toStdString();
    EXPECT_FALSE(entry->hidden);

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    EXPECT_TRUE(waitFor([] { return preferencesWindows(0).isEmpty(); })) << "Escape did not close the window";

    // Switched off by another tool while the window was closed.
    {
        // The scope closes the file, so the appended line is on disk before the window is opened
        // again.
        QFile file(entryPath);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("Hidden=true\n");
    }
    window = openWindow();
    ASSERT_FALSE(window.isEmpty());
    // A single click must leave an entry without "Hidden=true". That only happens if the box
    // showed off and the click rewrote the entry. Had the box shown on, the click would have
    // removed the file instead.
    ASSERT_TRUE(clickStartAtLogin(window));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(entryPath) && !entryText().contains("Hidden=true"); }))
        << "the hidden entry was shown as on, or not replaced:\n"
        << entryText().toStdString();

    // The second click switches the box off again, and the entry must disappear.
    ASSERT_TRUE(clickStartAtLogin(window));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(entryPath); })) << "switching off left the entry";

    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Escape") }));
    EXPECT_TRUE(waitFor([] { return preferencesWindows(0).isEmpty(); }));
}
