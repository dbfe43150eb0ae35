#include "app/TWController.h"
#include "core/Preferences.h"
#include "platform/UserDefaults.h"
#include "tests/core/FeedRecorder.h"
#include "tests/core/MenuSnapshot.h"
#include "tests/core/QtPrinters.h"
#include "tests/server/ServerProcess.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>

using namespace FeedText;

namespace {

const QByteArray kUs = feed(
    realm("united states",
        server("Aegwynn", "PVP", "Low", "Online") + server("Alleria", "Normal", "Medium", "Online")
            + server("Argent Dawn", "RP", "High", "Online") + server("Arthas", "PVP", "High", "Offline"))
    + realm("OCEANIC", server("Aman'Thul", "(PVP)", "Medium", "Online") + server("Barthilas", "PVP", "Low", "Online")));

// The same realms a minute later: three loads change, one server goes down, one comes back.
const QByteArray kUsLater = feed(
    realm("united states",
        server("Aegwynn", "PVP", "High", "Online") + server("Alleria", "Normal", "Medium", "Online")
            + server("Argent Dawn", "RP", "High", "Offline") + server("Arthas", "PVP", "Low", "Online"))
    + realm("OCEANIC", server("Aman'Thul", "(PVP)", "Full", "Online") + server("Barthilas", "PVP", "Low", "Online")));

const QByteArray kEu = feed(realm("europe",
    server("Aegwynn", "PVP", "Full", "Online") + server("Doomhammer", "PVP", "Low", "Online")
        + server("Ravencrest", "PVP", "High", "Online")));

// tarnwick-server serving a folder of feeds that the test rewrites between fetches, and a
// controller whose settings point at it.
class RefreshCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_feeds.isValid());
        writeFeed("us.xml", kUs);
        writeFeed("eu.xml", kEu);
        ASSERT_TRUE(m_server.start({ QStringLiteral("--feeds"), m_feeds.path() })) << m_server.log().toStdString();
        UserDefaults &store = UserDefaults::standard();
        ASSERT_TRUE(store.setObject(QStringLiteral("ServerURL"), baseUrl()));
        commitRegion(0);
        ASSERT_TRUE(store.setObject(QStringLiteral("defaultServer"), QStringLiteral("Nowhere")));
        ASSERT_TRUE(store.setObject(QStringLiteral("favorites"), QVariantList {}));
        m_controller.statusMenu().createStatusItem();
    }

    void TearDown() override { UserDefaults::standard().remove(QStringLiteral("ServerURL")); }

    // What closing the preferences window does to "Region": the committed value changes. The
    // store gets it too, for a build that reads the store directly.
    static void commitRegion(qint64 region)
    {
        ASSERT_TRUE(UserDefaults::standard().setObject(QStringLiteral("Region"), region));
        Preferences *preferences = Preferences::sharedInstance();
        QVariantMap values = preferences->curValues();
        values.insert(QStringLiteral("Region"), int(region));
        preferences->setDisplayedValues(values);
        preferences->commitDisplayedValues();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()); }

    void writeFeed(const char *name, const QByteArray &body)
    {
        QFile file(m_feeds.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(body), body.size());
    }

    // One refresh on the worker thread, waited for until its last menu change has arrived.
    bool refresh()
    {
        QSignalSpy finished(&m_controller, &TWController::parseFinished);
        m_controller.refresh().refreshInBackground();
        return finished.wait(30000);
    }

    QStringList changes(QSignalSpy &spy) { return takeLoadChanges(spy); }
    QString records() { return serverRecords(m_controller); }

    // Requests of the path in the server's log. The server writes a request's line after its answer,
    // so a line the test expects may still be on its way: wait for it a little.
    int requestsFor(const char *path, int expected) const
    {
        QDeadlineTimer deadline(5000);
        int count = 0;
        while ((count = int(m_server.log().count(QString::fromLatin1(path)))) < expected && !deadline.hasExpired())
            QThread::msleep(20);
        return count;
    }

    QTemporaryDir m_feeds;
    ServerProcess m_server;
    TWController m_controller;
};

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

// The served document changes between two fetches: exactly the changed servers are reported,
// with their previous and new load codes, in feed order.
TEST_F(RefreshCycle, ARefreshDetectsExactlyTheChangedServers)
{
    QSignalSpy loadChanges(&m_controller, &TWController::loadChanged);
    ASSERT_TRUE(refresh());
    ASSERT_TRUE(m_controller.statusMenu().firstRun());
    EXPECT_EQ(m_controller.refresh().region(), 0);
    EXPECT_EQ(changes(loadChanges), QStringList());
    EXPECT_EQ(records(),
        QStringLiteral("Aegwynn 1/-1, Alleria 2/-1, Argent Dawn 3/-1, Arthas 0/-1, Aman'Thul 2/-1, Barthilas 1/-1"));
    EXPECT_EQ(groupTitles(m_controller.statusMenu().menu(), QStringLiteral("United States")),
        strings({ "Aegwynn", "Alleria", "Argent Dawn", "Arthas" }));
    const QStringList built = menuTitles(m_controller.statusMenu().menu());

    ASSERT_TRUE(refresh());
    EXPECT_EQ(changes(loadChanges), QStringList());

    writeFeed("us.xml", kUsLater);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(changes(loadChanges), strings({ "Aegwynn 1->3", "Argent Dawn 3->0", "Arthas 0->1", "Aman'Thul 2->4" }));
    EXPECT_EQ(records(),
        QStringLiteral("Aegwynn 3/1, Alleria 2/2, Argent Dawn 0/3, Arthas 1/0, Aman'Thul 4/2, Barthilas 1/1"));
    EXPECT_EQ(menuTitles(m_controller.statusMenu().menu()), built);
    EXPECT_EQ(
        serverTooltip(m_controller.statusMenu().menu(), QStringLiteral("United States"), QStringLiteral("Argent Dawn")),
        QStringLiteral("RP Server with a Down Population"));
    EXPECT_EQ(serverTooltip(m_controller.statusMenu().menu(), QStringLiteral("Oceanic"), QStringLiteral("Aman'Thul")),
        QStringLiteral("(PVP) Server with a Max (Queued) Population"));
    EXPECT_EQ(requestsFor("/tarnwick/us.xml", 3), 3);
    EXPECT_EQ(requestsFor("/tarnwick/eu.xml", 0), 0);
}

// A fetch that fails in any way changes no record and reports nothing; of the items only the
// "Updated" title changes, to say since when the list has not been refreshed. The next good fetch
// compares with the last good one and sets the plain title again.
TEST_F(RefreshCycle, AFailedFetchChangesNothingButTheUpdatedTitle)
{
    QSignalSpy loadChanges(&m_controller, &TWController::loadChanged);
    ASSERT_TRUE(refresh());
    const QStringList built = menuTitles(m_controller.statusMenu().menu());
    QString before = records();
    const QRegularExpression stale(QStringLiteral("^") + QRegularExpression::escape(built.at(1))
        + QStringLiteral(" \\(not refreshed since \\d\\d:\\d\\d [AP]M\\)$"));
    auto titlesWhileFailing = [&] {
        QStringList titles = menuTitles(m_controller.statusMenu().menu());
        EXPECT_TRUE(stale.match(titles.value(1)).hasMatch()) << titles.value(1).toStdString();
        titles[1] = built.at(1);
        return titles;
    };

    const struct {
        const char *label;
        std::function<void()> breakIt;
    } failures[] = {
        { "no such file (HTTP 404)", [this] { QFile::remove(m_feeds.filePath(QStringLiteral("us.xml"))); } },
        { "not XML", [this] { writeFeed("us.xml", "<html>Service Unavailable"); } },
        { "empty body", [this] { writeFeed("us.xml", QByteArray()); } },
        { "not a feed", [this] { writeFeed("us.xml", "<?xml version=\"1.0\"?><error>busy</error>"); } },
    };
    for (const auto &failure : failures) {
        failure.breakIt();
        ASSERT_TRUE(refresh()) << failure.label;
        EXPECT_EQ(changes(loadChanges), QStringList()) << failure.label;
        EXPECT_EQ(records(), before) << failure.label;
        EXPECT_EQ(titlesWhileFailing(), built) << failure.label;
        EXPECT_TRUE(m_controller.statusMenu().firstRun()) << failure.label;
    }

    writeFeed("us.xml", kUs);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(menuTitles(m_controller.statusMenu().menu()), built);
    before = records(); // a reading equal to the last good one

    // The server itself gone: connection refused.
    ASSERT_EQ(m_server.stop(SIGTERM), 0);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(changes(loadChanges), QStringList());
    EXPECT_EQ(records(), before);
    EXPECT_EQ(titlesWhileFailing(), built);
}

// Until the first build the menu holds a disabled line saying the realm status is not available,
// above the command items, so the player can refresh, open the preferences or quit.
TEST_F(RefreshCycle, AnUnreachableServerAtStartLeavesOnlyTheNotAvailableLineAndTheCommands)
{
    ASSERT_EQ(m_server.stop(SIGTERM), 0);
    ASSERT_TRUE(refresh());
    EXPECT_FALSE(m_controller.statusMenu().firstRun());
    const QStringList titles = menuTitles(m_controller.statusMenu().menu());
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^Realm status not available yet \\(fetching has failed since \\d\\d:\\d\\d [AP]M\\)$"))
                    .match(titles.first())
                    .hasMatch())
        << titles.first().toStdString();
    EXPECT_FALSE(m_controller.statusMenu().menu()->actions().first()->isEnabled());
    EXPECT_EQ(titles.mid(1),
        strings({ "-", "Launch World of Warcraft", "World of Warcraft Website", "-", "Preferences...", "Friends...",
            "-", "Refresh", "Ferrowind Software", "Ferrowind Blog", "-", "Quit" }));
    EXPECT_EQ(records(), QString());

    // Another failure says the same: the items stay as they are, in case the menu is open.
    const QList<QAction *> shown = m_controller.statusMenu().menu()->actions();
    ASSERT_TRUE(refresh());
    EXPECT_EQ(m_controller.statusMenu().menu()->actions(), shown);

    ASSERT_TRUE(m_server.start({ QStringLiteral("--feeds"), m_feeds.path() }));
    ASSERT_TRUE(UserDefaults::standard().setObject(QStringLiteral("ServerURL"), baseUrl()));
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(m_controller.statusMenu().firstRun());
    EXPECT_EQ(menuTitles(m_controller.statusMenu().menu()).count(QStringLiteral("Quit")), 1);
}

// A request while a parse runs is skipped rather than queued behind it.
TEST_F(RefreshCycle, ARequestWhileAParseRunsIsSkipped)
{
    QSignalSpy finished(&m_controller, &TWController::parseFinished);
    m_controller.refresh().refreshInBackground();
    EXPECT_TRUE(m_controller.refresh().busy());
    m_controller.refresh().refreshInBackground();
    m_controller.refresh().refreshHere();
    ASSERT_TRUE(finished.wait(30000));
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(m_controller.refresh().busy());
    EXPECT_EQ(requestsFor("/tarnwick/us.xml", 1), 1);
}

// A commit that changes the region empties the list and the menu and builds the new region's menu
// before prefChange returns; nothing of the first parse of the new region counts as a change.
TEST_F(RefreshCycle, ARegionChangeRebuildsAtOnceAndReportsNoChange)
{
    QSignalSpy loadChanges(&m_controller, &TWController::loadChanged);
    ASSERT_TRUE(refresh());
    ASSERT_EQ(m_controller.refresh().region(), 0);

    // Same region: no fetch, no change to the menu, but the commit is remembered.
    const QStringList usMenu = menuTitles(m_controller.statusMenu().menu());
    m_controller.prefChange(nullptr);
    EXPECT_TRUE(m_controller.prefsSet());
    EXPECT_EQ(requestsFor("/tarnwick/us.xml", 1), 1);
    EXPECT_EQ(menuTitles(m_controller.statusMenu().menu()), usMenu);

    const struct {
        qint64 region;
        const char *path;
        int euRequests;
    } steps[] = { { 1, "/tarnwick/eu.xml", 1 }, { 0, "/tarnwick/us.xml", 1 }, { 2, "/tarnwick/eu.xml", 2 } };
    for (const auto &step : steps) {
        commitRegion(step.region);
        m_controller.prefChange(nullptr);
        // Built already: no waiting on the event loop.
        EXPECT_EQ(m_controller.refresh().region(), step.region) << step.region;
        EXPECT_TRUE(m_controller.statusMenu().firstRun()) << step.region;
        EXPECT_EQ(requestsFor("/tarnwick/eu.xml", step.euRequests), step.euRequests) << step.region;
        if (step.region == 0) {
            EXPECT_EQ(menuTitles(m_controller.statusMenu().menu()), usMenu);
            EXPECT_EQ(records(),
                QStringLiteral("Aegwynn 1/-1, Alleria 2/-1, Argent Dawn 3/-1, Arthas 0/-1, Aman'Thul 2/-1, "
                               "Barthilas 1/-1"));
        } else {
            EXPECT_EQ(records(), QStringLiteral("Aegwynn 4/-1, Doomhammer 1/-1, Ravencrest 3/-1")) << step.region;
            EXPECT_EQ(groupTitles(m_controller.statusMenu().menu(), QStringLiteral("Europe")),
                strings({ "Aegwynn", "Doomhammer", "Ravencrest" }));
            EXPECT_EQ(
                StatusMenu::itemWithTitle(m_controller.statusMenu().menu(), QStringLiteral("United States")), nullptr);
            EXPECT_EQ(countTitlesStartingWith(m_controller.statusMenu().menu(), QStringLiteral("Updated ")), 1);
        }
        // Aegwynn is Low in one region and Full in the other: still no change to report.
        EXPECT_EQ(changes(loadChanges), QStringList()) << step.region;
    }

    // The next refresh of the new region compares with its own first parse.
    writeFeed("eu.xml",
        feed(realm("europe",
            server("Aegwynn", "PVP", "Low", "Online") + server("Doomhammer", "PVP", "Low", "Online")
                + server("Ravencrest", "PVP", "High", "Online"))));
    ASSERT_TRUE(refresh());
    EXPECT_EQ(changes(loadChanges), strings({ "Aegwynn 4->1" }));
}

// A region committed while the worker still parses the old region's feed: the rebuild waits for that
// parse to hand over its last change, then builds the new region's menu once.
TEST_F(RefreshCycle, ARegionCommittedDuringAParseRebuildsOnceItHasEnded)
{
    QSignalSpy loadChanges(&m_controller, &TWController::loadChanged);
    QSignalSpy finished(&m_controller, &TWController::parseFinished);
    {
        // The worker stops at its first server while the test holds the list.
        std::lock_guard hold(m_controller.refresh().serversLock());
        m_controller.refresh().refreshInBackground();
        ASSERT_TRUE(m_controller.refresh().busy());
        ASSERT_EQ(requestsFor("/tarnwick/us.xml", 1), 1);
        commitRegion(1);
        m_controller.prefChange(nullptr);
        EXPECT_EQ(m_controller.refresh().region(), 1);
        EXPECT_TRUE(m_controller.refresh().busy());
        EXPECT_EQ(requestsFor("/tarnwick/eu.xml", 0), 0) << "no second fetch while the first parse runs";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_controller.refresh().busy() && finished.count() >= 1; }, 30000));
    QTest::qWait(200);

    EXPECT_EQ(requestsFor("/tarnwick/eu.xml", 1), 1);
    EXPECT_EQ(records(), QStringLiteral("Aegwynn 4/-1, Doomhammer 1/-1, Ravencrest 3/-1"));
    EXPECT_EQ(groupTitles(m_controller.statusMenu().menu(), QStringLiteral("Europe")),
        strings({ "Aegwynn", "Doomhammer", "Ravencrest" }));
    EXPECT_EQ(StatusMenu::itemWithTitle(m_controller.statusMenu().menu(), QStringLiteral("United States")), nullptr);
    EXPECT_EQ(countTitlesStartingWith(m_controller.statusMenu().menu(), QStringLiteral("Updated ")), 1);
    EXPECT_EQ(menuTitles(m_controller.statusMenu().menu()).count(QStringLiteral("Quit")), 1);
    EXPECT_EQ(changes(loadChanges), QStringList());
}

// A wake-up while a fetch begun before the sleep still runs is not skipped like a timer tick: its
// refresh starts once that parse has ended, so the menu does not keep what the old fetch read.
TEST_F(RefreshCycle, AWakeUpDuringAParseRefreshesOnceItHasEnded)
{
    QSignalSpy finished(&m_controller, &TWController::parseFinished);
    {
        std::lock_guard hold(m_controller.refresh().serversLock());
        m_controller.refresh().refreshInBackground();
        ASSERT_TRUE(m_controller.refresh().busy());
        ASSERT_EQ(requestsFor("/tarnwick/us.xml", 1), 1);
        writeFeed("us.xml", kUsLater);
        m_controller.refreshAfterWake(QStringLiteral("the end of sleep"));
        EXPECT_EQ(requestsFor("/tarnwick/us.xml", 1), 1) << "no second fetch while the first parse runs";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() >= 2 && !m_controller.refresh().busy(); }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(requestsFor("/tarnwick/us.xml", 2), 2);
    EXPECT_EQ(records().section(QStringLiteral(", "), 0, 0), QStringLiteral("Aegwynn 3/1")) << records().toStdString();
}
