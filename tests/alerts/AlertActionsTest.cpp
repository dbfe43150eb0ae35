// The five actions, performed on the UI thread one at a time, also for a check on a worker thread.

#include "tests/alerts/AlertsFixture.h"

#include "app/TWController.h"
#include "tests/fakes/FakeNotificationServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kServer = QStringLiteral("Argent Dawn");

// Each test gets a fresh controller whose alert presenter is a LoggingPresenter, so alerts and
// beeps are recorded in m_log and counted rather than shown.
class AlertActionsTest : public ::testing::Test {
protected:
    AlertActionsTest() { m_controller.setAlertPresenter(&m_presenter); }

    // Stored rules are cleared both before and after each test, so rules stored by one test never
    // fire in another.
    void SetUp() override { clearStoredRules(); }
    void TearDown() override { clearStoredRules(); }

    // Runs the check on a worker thread, as a refresh does, while this (UI) thread serves events.
    // Answers how many times a 20 ms UI timer fired while the check ran.
    int checkOnWorker(const QString &serverName, Load::Code newLoad, Load::Code previousLoad)
    {
        // The flag is atomic because the worker writes it while this thread polls it inside
        // waitUntil.
        std::atomic<bool> finished { false };
        QStringList logAtReturn;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        // The timer measures UI responsiveness. It fires only while this thread serves events, so
        // a blocked UI thread would leave ticks near zero.
        QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
        timer.start();
        std::thread worker([&] {
            m_controller.ruleAlerts().checkRules(serverName, newLoad, previousLoad);
            // The log is copied on the worker as soon as checkRules returns, so it shows what was
            // done before the call came back, not anything that happened later.
            logAtReturn = m_log.lines();
            finished = true;
        });
        const bool ended = waitUntil([&] { return finished.load(); }, 60000);
        // The join comes after the wait, so a timed-out wait still blocks here until the worker
        // ends.
        worker.join();
        EXPECT_TRUE(ended);
        m_logAtReturn = logAtReturn;
        return ticks;
    }

    // Declared before m_presenter, which refers to it, so the log is constructed first and
    // destroyed last.
    ActionLog m_log;
    LoggingPresenter m_presenter { m_log };
    // Constructed after the presenter and destroyed before it, so the pointer given to
    // setAlertPresenter never outlives the presenter.
    TWController m_controller;
    QStringList m_logAtReturn;
};

} // namespace

TEST_F(AlertActionsTest, DisplayAlertAndPlaySound)
{
    // performAction runs the rule's action at once with the given load, and the load's name
    // appears in the alert text.
    m_controller.ruleAlerts().performAction(TWRules(kServer, TWRules::ChangesLoad, TWRules::DisplayAlert), Load::Down);
    ASSERT_EQ(m_presenter.alerts().size(), 1);
    const AlertRequest alert = m_presenter.alerts().first();
    EXPECT_EQ(alert.title, QStringLiteral("WoW Server Alert"));
    EXPECT_EQ(alert.message, QStringLiteral("Argent Dawn has reached a Down load"));
    EXPECT_EQ(alert.buttons, QStringList { QStringLiteral("OK") });

    m_controller.ruleAlerts().performAction(TWRules(kServer, TWRules::ChangesLoad, TWRules::PlaySound), Load::High);
    EXPECT_EQ(m_presenter.beeps(), 1);

    // Codes past the pop-up do nothing.
    m_controller.ruleAlerts().performAction(TWRules(kServer, TWRules::ChangesLoad, 5), Load::High);
    m_controller.ruleAlerts().performAction(TWRules(kServer, TWRules::ChangesLoad, -1), Load::High);
    EXPECT_EQ(m_presenter.alerts().size(), 1);
    EXPECT_EQ(m_presenter.beeps(), 1);
}

TEST_F(AlertActionsTest, ScriptRunsWithoutArgumentsToItsEnd)
{
    const QString out = m_log.dir() + QStringLiteral("/arguments");
    const QString readable
        = m_log.script(QStringLiteral("with space.sh"), QStringLiteral("sleep 0.3\necho \"$#\" >> '%1'").arg(out));
    // The location in its readable form ("with space") and fully encoded ("with%20space").
    for (const QString &url : { readable, QUrl(readable).toString(QUrl::FullyEncoded) }) {
        SCOPED_TRACE(url.toStdString());
        QFile::remove(out);
        m_controller.ruleAlerts().performAction(TWRules(kServer, 0, TWRules::RunScript, url), Load::Medium);
        // Returned only after the script's end.
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A count of 0 proves the script got no arguments, for both spellings of the location with
        // a space.
        EXPECT_EQ(file.readAll(), QByteArray("0\n"));
    }
    EXPECT_TRUE(waitUntil([this] { return m_controller.ruleAlerts().alertActions().runningScripts() == 0; }));
}

TEST_F(AlertActionsTest, ScriptsThatCannotRunDoNothingAndTheCheckGoesOn)
{
    const QString notExecutable = m_log.dir() + QStringLiteral("/plain.sh");
    QFile plain(notExecutable);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\necho ran >> /dev/null\n");
    plain.close();
    const QString failing = m_log.script(QStringLiteral("fails.sh"), QStringLiteral("exit 3"));
    const QString crashing = m_log.script(QStringLiteral("crashes.sh"), QStringLiteral("kill -SEGV $$"));

    // Covers an empty location, text that is no URL, a bare path, a remote URL, a missing file, a
    // file without execute permission, a script exiting with 3, a script killing itself with
    // SIGSEGV, and a folder. Each one must be passed over without throwing.
    const QStringList locations {
        QString(), QStringLiteral("not a url at all"),
        QStringLiteral("/bin/true"), // a path, not a URL
        QStringLiteral("http://127.0.0.1:1/script.sh"),
        QUrl::fromLocalFile(m_log.dir() + QStringLiteral("/missing.sh")).toString(),
        QUrl::fromLocalFile(notExecutable).toString(), failing, crashing,
        QUrl::fromLocalFile(m_log.dir()).toString(), // a folder
    };
    QList<TWRules> rules;
    for (const QString &location : locations)
        rules.append(TWRules(kServer, TWRules::ChangesLoad, TWRules::RunScript, location));
    // The pop-up rule comes last, so its alert appearing proves the check got past every location
    // before it.
    rules.append(TWRules(kServer, TWRules::ChangesLoad, TWRules::DisplayAlert));
    storeRules(rules);

    checkOnWorker(kServer, Load::Low, Load::Medium);
    EXPECT_EQ(m_logAtReturn, QStringList { QStringLiteral("alert: Argent Dawn has reached a Low load") });
}

TEST_F(AlertActionsTest, WorkerCheckRunsEachActionOnTheUiThreadInOrderAndWaits)
{
    // The expected log shows rules of both conditions firing for a High-to-Down change, each in
    // its stored order.
    storeRules({
        TWRules(kServer, TWRules::ChangesLoad, TWRules::RunScript, m_log.loggingScript(QStringLiteral("first"), 0.5)),
        TWRules(kServer, TWRules::GoesOffline, TWRules::DisplayAlert),
        TWRules(kServer, TWRules::ChangesLoad, TWRules::PlaySound),
        TWRules(kServer, TWRules::GoesOffline, TWRules::RunScript, m_log.loggingScript(QStringLiteral("last"), 0.2)),
    });
    // 0.7 s of scripts at a 20 ms interval is about 35 ticks, so requiring 10 leaves room for a
    // slow machine.
    const int ticks = checkOnWorker(kServer, Load::Down, Load::High);
    // The check returned only after the last script had ended, and every action kept its turn.
    EXPECT_EQ(m_logAtReturn,
        (QStringList { QStringLiteral("first"), QStringLiteral("alert: Argent Dawn has reached a Down load"),
            QStringLiteral("beep"), QStringLiteral("last") }));
    // The presenter must have been called only on the UI thread, even though checkRules ran on the
    // worker.
    EXPECT_TRUE(m_presenter.allOnUiThread());
    // The UI thread kept serving its timers while the scripts ran (0.7 s of scripts, 20 ms timer).
    EXPECT_GE(ticks, 10);
}

TEST_F(AlertActionsTest, ScriptPastTheLimitIsStoppedAndTheCheckGoesOn)
{
    // A 300 ms limit keeps the 60-second script well inside the 30-second bound checked below.
    m_controller.ruleAlerts().alertActions().setScriptTimeLimit(std::chrono::milliseconds(300));
    const QString marker = m_log.dir() + QStringLiteral("/finished");
    storeRules({
        TWRules(kServer, TWRules::ChangesLoad, TWRules::RunScript,
            m_log.script(QStringLiteral("endless.sh"), QStringLiteral("sleep 60\ntouch '%1'").arg(marker))),
        TWRules(kServer, TWRules::ChangesLoad, TWRules::PlaySound),
    });
    QElapsedTimer elapsed;
    elapsed.start();
    checkOnWorker(kServer, Load::Medium, Load::Low);
    EXPECT_LT(elapsed.elapsed(), 30000);
    // Only the beep is logged: the stopped script left no line, and the sound rule after it still
    // ran.
    EXPECT_EQ(m_logAtReturn, QStringList { QStringLiteral("beep") });
    EXPECT_TRUE(waitUntil([this] { return m_controller.ruleAlerts().alertActions().runningScripts() == 0; }, 15000))
        << "the script is stopped after the limit";
    // The marker is written only after the sleep, so its absence shows the script was stopped
    // before reaching its end.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(AlertActionsTest, QuittingReleasesAWaitingCheck)
{
    storeRules({
        TWRules(kServer, TWRules::ChangesLoad, TWRules::RunScript,
            m_log.script(QStringLiteral("long.sh"), QStringLiteral("exec sleep 60"))),
        TWRules(kServer, TWRules::ChangesLoad, TWRules::PlaySound),
    });
    std::atomic<bool> finished { false };
    std::thread worker([&] {
        m_controller.ruleAlerts().checkRules(kServer, Load::Medium, Load::Low);
        finished = true;
    });
    // Waits until the script is really running, so abandon meets a check that is blocked on it.
    EXPECT_TRUE(waitUntil([this] { return m_controller.ruleAlerts().alertActions().runningScripts() == 1; }));
    m_controller.ruleAlerts().alertActions().abandon(); // what aboutToQuit does
    // The 15 s bound is shorter than the 60 s script, so the check must return because of abandon
    // and not because the script ended.
    EXPECT_TRUE(waitUntil([&] { return finished.load(); }, 15000));
    worker.join();
    EXPECT_EQ(m_presenter.beeps(), 0) << "nothing more is performed once the application quits";
    // The abandoned script is stopped as well, long before its 60-second sleep would end.
    EXPECT_TRUE(waitUntil([this] { return m_controller.ruleAlerts().alertActions().runningScripts() == 0; }, 15000));
}

TEST_F(AlertActionsTest, LaunchGameThenTheSameNotificationAsGrowl)
{
    FakeNotificationServer server;
    QString error;
    // This server receives the notifications from both actions below, so it must be running before
    // they are performed.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    const QString launched = m_log.dir() + QStringLiteral("/launched");
    const QString game = m_log.script(QStringLiteral("wow.sh"), QStringLiteral("touch '%1'").arg(launched));
    // The launch action has to find the program through this desktop entry, whose Exec line runs
    // the script that touches the marker.
    const QString applications
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + QStringLiteral("/world-of-warcraft.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // QUrl(game).toLocalFile() turns the script's file URL into the plain path that an Exec line
    // needs.
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=World of Warcraft\nExec=%1\n")
                    .arg(QUrl(game).toLocalFile())
                    .toUtf8());
    entry.close();

    m_controller.ruleAlerts().performAction(TWRules(kServer, TWRules::ChangesLoad, TWRules::LaunchGame), Load::Queued);
    m_controller.ruleAlerts().performAction(TWRules(kServer, TWRules::ChangesLoad, TWRules::Notify), Load::Queued);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(launched); })) << "the game was started";
    ASSERT_TRUE(server.waitForNotifications(2, 10000));
    const auto notifications = server.notifications();
    ASSERT_EQ(notifications.size(), 2);
    for (const ReceivedNotification &n : notifications) {
        EXPECT_EQ(n.summary, QStringLiteral("Server Alert"));
        EXPECT_EQ(n.body, QStringLiteral("Argent Dawn has reached a Max (Queued) load"));
    }
    // Equal hints show that the second action sends the very same notification as the first.
    EXPECT_EQ(notifications.at(0).hints, notifications.at(1).hints);
    // The entry is removed so later tests do not find it.
    QFile::remove(entry.fileName());
}
