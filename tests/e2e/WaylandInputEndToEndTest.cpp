// The real application's windows taking input on a Wayland session: weston runs on its X11 backend
// inside the test display (with_weston_on_test_display.sh), so xdotool's pointer and keys on weston's
// X window reach the application as Wayland seat input. The application itself sees only Wayland.
// In the preferences window the region and the update check are changed, each committed at once
// (the region also seen in the menu), and a rule is added, committed when Escape closes the window;
// the friends window takes a typed user name and closes from its title bar's close button, which
// stores the name.

#include "core/TWRules.h"
#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/WestonClient.h"
#include "tests/e2e/Xdotool.h"
#include "tests/fakes/FeedDocument.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A toplevel as weston shows it, in output coordinates (the output is at the origin of weston's X
// window, itself at the origin of the test display): the whole surface, with the title bar and
// borders Qt draws on it, and its opaque part, which is the window's own content.
struct Toplevel {
    QRect surface;
    QRect content;
    // The close button of the title bar Qt draws (its "bradient" decoration): the rightmost button,
    // 18 pixels square, 8 pixels in from the right border and centred in the 30-pixel title bar.
    QPoint closeButton() const { return { surface.right() - 17, surface.top() + 15 }; }
    QPoint atContent(int x, int y) const { return content.topLeft() + QPoint(x, y); }
};

QRect rectFrom(const QRegularExpressionMatch &match)
{
    return QRect(QPoint(match.captured(1).toInt(), match.captured(2).toInt()),
        QPoint(match.captured(3).toInt() - 1, match.captured(4).toInt() - 1));
}

// The mapped toplevel titled exactly `title` in a scene graph, if there is one.
std::optional<Toplevel> toplevelIn(const QString &scene, const QString &title)
{
    static const QRegularExpression position(
        QStringLiteral(R"(^\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))"));
    static const QRegularExpression opaque(
        QStringLiteral(R"(^\s*\[opaque: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)\])"));
    const QStringList lines = scene.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QStringLiteral("role xdg_toplevel"))
            || !lines[i].contains(QStringLiteral("window '") + title + QLatin1Char('\'')))
            continue;
        std::optional<QRect> surface;
        for (qsizetype j = i + 1; j < lines.size() && j < i + 4; ++j) {
            if (const QRegularExpressionMatch match = position.match(lines[j]); match.hasMatch())
                surface = rectFrom(match);
            else if (const QRegularExpressionMatch match = opaque.match(lines[j]); match.hasMatch() && surface)
                return Toplevel { *surface, rectFrom(match) };
        }
    }
    return std::nullopt;
}

// Polls until `done` holds or the time is up; whether it held.
bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// The toplevel once it shows content of the given size (the window's own size, as on X11), or, with
// no size given, once two readings agree: nothing is clicked while it is still laid out or resized.
std::optional<Toplevel> waitForToplevel(const QString &title, const QSize &content, int milliseconds)
{
    std::optional<Toplevel> shown;
    std::optional<Toplevel> before;
    const auto settled = [&] {
        if (!shown)
            return false;
        if (!content.isEmpty())
            return shown->content.size() == content;
        return before && before->surface == shown->surface && before->content == shown->content;
    };
    waitFor(
        [&] {
            before = shown;
            shown = toplevelIn(westonSceneGraph(), title);
            return settled();
        },
        milliseconds);
    return settled() ? shown : std::nullopt;
}

bool waitForNoToplevel(const QString &title, int milliseconds)
{
    return waitFor([&] { return !toplevelIn(westonSceneGraph(), title); }, milliseconds);
}

bool click(const QPoint &point)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                       QStringLiteral("click"), QStringLiteral("1") })
        .has_value();
}

bool key(const QString &name)
{
    return xdotool({ QStringLiteral("key"), name }).has_value();
}

class WaylandInputEndToEnd : public TarnwickSessionTest {
protected:
    void SetUp() override
    {
        TarnwickSessionTest::SetUp();
        if (IsSkipped())
            return;
        if (qEnvironmentVariableIsEmpty("TARNWICK_TEST_WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no Wayland compositor on the test display: run under with_weston_on_test_display.sh";
        if (!xdotool({ QStringLiteral("version") }))
            GTEST_SKIP() << "xdotool cannot reach the test display";
    }
};

} // namespace

TEST_F(WaylandInputEndToEnd, PreferencesAndFriendsTakeInputCloseAndCommit)
{
    QString error;
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("us"),
        feedXml({ { QStringLiteral("united states"),
            { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Medium"),
                QStringLiteral("Online") } } } })));
    ASSERT_TRUE(m_session.writeFeed(QStringLiteral("eu"),
        feedXml({ { QStringLiteral("europe"),
            { { QStringLiteral("Kazzak"), QStringLiteral("PVP"), QStringLiteral("Low"),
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
        [](const DBusMenuNode &m) { return m.find(QStringLiteral("United States")) && m.find(QStringLiteral("Quit")); },
        60000);
    ASSERT_TRUE(built) << "no menu on Wayland";

    // The preferences window, at its size on X11 (the "General" tab).
    ASSERT_TRUE(reader.click(built->find(QStringLiteral("Preferences..."))->id, &error)) << error.toStdString();
    auto preferences = waitForToplevel(QStringLiteral("Preferences"), QSize(545, 365), 20000);
    ASSERT_TRUE(preferences) << "Preferences not mapped:\n" << westonSceneGraph().toStdString();

    // The region pop-up: clicked open, the next item taken with the keys. The region is committed at
    // once: the menu follows it and it is in the settings file.
    ASSERT_TRUE(click(preferences->atContent(180, 54)));
    ASSERT_TRUE(waitFor([] { return westonSceneGraph().contains(QStringLiteral("role xdg_popup")); }, 10000))
        << "the region pop-up did not open:\n"
        << westonSceneGraph().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    const auto rebuilt = reader.waitForLayout(
        [](const DBusMenuNode &m) {
            return m.find(QStringLiteral("Europe")) && !m.find(QStringLiteral("United States"))
                && m.find(QStringLiteral("Quit"));
        },
        20000);
    ASSERT_TRUE(rebuilt) << "the menu did not follow the region chosen in the window";
    EXPECT_TRUE(waitFor([this] { return m_session.settings().value(QStringLiteral("Region")).toInt() == 1; }, 10000));

    // A click while the pop-up is still up would only dismiss it.
    ASSERT_TRUE(waitFor([] { return !westonSceneGraph().contains(QStringLiteral("role xdg_popup")); }, 10000))
        << "the region pop-up did not close:\n"
        << westonSceneGraph().toStdString();

    // "Check for a new version at launch", clicked on its label: committed at once too. The file
    // started with it off; on is the default, which the file leaves out.
    ASSERT_TRUE(m_session.settings().contains(QStringLiteral("Update")));
    ASSERT_TRUE(click(preferences->atContent(74, 82)));
    EXPECT_TRUE(waitFor([this] { return !m_session.settings().contains(QStringLiteral("Update")); }, 10000))
        << "the update check box was not committed";

    // "Server Rules" (the window grows to the rules' size), then "Add Rule"; the rule is committed
    // when the window closes, and Escape closes it.
    ASSERT_TRUE(click(preferences->atContent(120, 19)));
    preferences = waitForToplevel(QStringLiteral("Preferences"), QSize(545, 422), 10000);
    ASSERT_TRUE(preferences) << "the rules tab did not open:\n" << westonSceneGraph().toStdString();
    ASSERT_TRUE(click(preferences->atContent(346, 86)));
    const QList<TWRules> added { TWRules(QStringLiteral("Kazzak"), TWRules::ChangesLoad, TWRules::DisplayAlert) };
    const auto storedRules = [this] {
        return TWRules::rulesFromArchive(m_session.settings().value(QStringLiteral("Rules")).toByteArray())
            .value_or(QList<TWRules>());
    };
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    EXPECT_TRUE(waitForNoToplevel(QStringLiteral("Preferences"), 10000)) << "Escape did not close the window:\n"
                                                                         << westonSceneGraph().toStdString();
    EXPECT_TRUE(waitFor([&] { return storedRules() == added; }, 10000)) << "the rule was not committed on closing";
    const QVariantMap saved = m_session.settings();
    EXPECT_EQ(saved.value(QStringLiteral("Region")).toInt(), 1);
    EXPECT_FALSE(saved.contains(QStringLiteral("Update")));

    // The friends window: a user name typed into its sign-in field, then its title bar's close
    // button, which stores the name.
    ASSERT_TRUE(reader.click(rebuilt->find(QStringLiteral("Friends..."))->id, &error)) << error.toStdString();
    const auto friends = waitForToplevel(QStringLiteral("Friends"), QSize(), 20000);
    ASSERT_TRUE(friends) << "Friends not mapped:\n" << westonSceneGraph().toStdString();
    // The user name field fills the right of the first row of the sign-in form.
    ASSERT_TRUE(click(QPoint(friends->content.right() - 60, friends->content.top() + 22)));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("wayland-player") }));
    ASSERT_TRUE(click(friends->closeButton()));
    EXPECT_TRUE(waitForNoToplevel(QStringLiteral("Friends"), 10000)) << "the close button did not close the window:\n"
                                                                     << westonSceneGraph().toStdString();
    EXPECT_TRUE(waitFor(
        [this] {
            return m_session.settings().value(QStringLiteral("username")).toString()
                == QStringLiteral("wayland-player");
        },
        10000))
        << "stored user name: " << m_session.settings().value(QStringLiteral("username")).toString().toStdString();

    EXPECT_EQ(m_session.stopTarnwick(), 0);
}
