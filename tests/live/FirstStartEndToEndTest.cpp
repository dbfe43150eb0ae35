// The first start of a fresh profile with no realm status anywhere (nothing listens at the
// built-in server's address): the real tarnwick explains the two ways in a window, once per profile,
// and its menu offers the choice of a source until one is chosen. With TARNWICK_SCREENSHOT_DIR set,
// the window and the preferences opened at the "Realm data" box are saved there as PNG files.

#include "tests/e2e/E2eHarness.h"
#include "tests/e2e/Xdotool.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <thread>

namespace {

// The tests need nothing to answer at the built-in server's address; a tarnwick-server that
// another test runs there on its default port would answer the first refresh.
bool builtInServerAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(
        QUrl(QStringLiteral(TARNWICK_SERVER_URL)).host(), quint16(QUrl(QStringLiteral(TARNWICK_SERVER_URL)).port(80)));
    return socket.waitForConnected(2000);
}

const QString kWindowTitle = QStringLiteral("Where Realm Status Comes From");
const QString kChooseItem = QStringLiteral("Choose where realm status comes from…");

class FirstStartEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = TarnwickSession::skipReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        if (builtInServerAnswers())
            GTEST_SKIP() << "something answers at " TARNWICK_SERVER_URL;
    }

    // Visible windows on the test display whose title is exactly title.
    static QStringList windowsNamed(const QString &title)
    {
        const std::optional<QString> found = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--name"), QStringLiteral("^%1$").arg(QRegularExpression::escape(title)) });
        return found ? found->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    }

    static QStringList waitForWindow(const QString &title, int milliseconds)
    {
        for (int waited = 0; waited <= milliseconds; waited += 200) {
            const QStringList windows = windowsNamed(title);
            if (!windows.isEmpty())
                return windows;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return {};
    }

    static void screenshot(const QString &window, const QString &name)
    {
        const QString directory = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return;
        // Let the window finish drawing before it is taken.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        QProcess import;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("TARNWICK_TEST_DISPLAY"));
        import.setProcessEnvironment(environment);
        import.start(QStringLiteral("import"),
            { QStringLiteral("-window"), window, directory + QLatin1Char('/') + name + QStringLiteral(".png") });
        EXPECT_TRUE(import.waitForFinished(20000) && import.exitCode() == 0) << name.toStdString();
    }

    // Starts the application in a session of its own on a profile holding these settings, and
    // waits until its first refresh has failed. One application per session: its watcher knows one.
    std::optional<DBusMenuNode> startAndWaitForFailure(const QVariantMap &settings, QString *error)
    {
        m_run.reset();
        m_run = std::make_unique<TarnwickSession>();
        if (!m_run->writeSettings(settings) || !m_run->startTarnwick(error))
            return std::nullopt;
        const auto failed = m_run->menu().waitForLayout(
            [](const DBusMenuNode &menu) {
                const QString first = menu.visibleChildren().value(0).label;
                return first == kChooseItem || first.contains(QStringLiteral("fetching has failed"));
            },
            60000);
        if (!failed)
            *error = QStringLiteral("no failed refresh; the log:\n") + m_run->tarnwick()->output();
        return failed;
    }

    void TearDown() override
    {
        if (HasFailure() && m_run && m_run->tarnwick())
            std::cerr << "---- tarnwick log ----\n" << m_run->tarnwick()->output().toStdString() << std::endl;
        m_run.reset();
    }

    std::unique_ptr<TarnwickSession> m_run;
};

} // namespace

TEST_F(FirstStartEndToEnd, ExplainsOncePerProfileAndOffersTheChoiceInTheMenu)
{
    // A fresh profile: no source chosen (no RealmDataSource, no ServerURL).
    QString error;
    const std::optional<DBusMenuNode> first
        = startAndWaitForFailure({ { QStringLiteral("ServerURL"), QString() } }, &error);
    ASSERT_TRUE(first) << error.toStdString();
    const DBusMenuNode choose = first->visibleChildren().value(0);
    EXPECT_EQ(choose.label, kChooseItem);
    EXPECT_TRUE(choose.enabled);

    const QStringList explained = waitForWindow(kWindowTitle, 20000);
    ASSERT_EQ(explained.size(), 1) << m_run->tarnwick()->output().toStdString();
    screenshot(explained.first(), QStringLiteral("first-start"));

    // The menu's item opens the preferences at the box.
    ASSERT_TRUE(m_run->menu().click(choose.id, &error)) << error.toStdString();
    const QStringList preferences = waitForWindow(QStringLiteral("Preferences"), 20000);
    ASSERT_EQ(preferences.size(), 1);
    screenshot(preferences.first(), QStringLiteral("realm-data-box"));
    // The window is left open: a second start must not explain again either way.
    m_run->stopTarnwick();
    const QVariantMap profile = m_run->settings();
    EXPECT_TRUE(profile.value(QStringLiteral("FirstStartExplained")).toBool());
    EXPECT_TRUE(windowsNamed(kWindowTitle).isEmpty());

    // ---- the second start of the same profile: the item again, no window ----
    const std::optional<DBusMenuNode> second = startAndWaitForFailure(profile, &error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(second->visibleChildren().value(0).label, kChooseItem);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(windowsNamed(kWindowTitle).isEmpty());
    EXPECT_FALSE(m_run->tarnwick()->output().contains(QStringLiteral("first start without realm status")));

    // ---- a profile that chose a server is told that server's trouble, not asked to choose ----
    const std::optional<DBusMenuNode> chosen
        = startAndWaitForFailure({ { QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:9") } }, &error);
    ASSERT_TRUE(chosen) << error.toStdString();
    EXPECT_TRUE(chosen->visibleChildren().value(0).label.startsWith(QStringLiteral("Realm status not available yet")));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(windowsNamed(kWindowTitle).isEmpty());
}
