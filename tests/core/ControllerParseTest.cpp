#include "app/TWController.h"
#include "platform/UserDefaults.h"
#include "tests/core/FeedRecorder.h"
#include "tests/core/MenuSnapshot.h"
#include "tests/core/QtPrinters.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace FeedText;

namespace {

// Parses documents straight into a controller with a status item and an empty menu, as the
// worker thread would, but on the test's thread so every menu change happens before parse returns.
class ControllerParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No favourites and a default server that no feed names keep the menu to groups and servers.
        UserDefaults &store = UserDefaults::standard();
        ASSERT_TRUE(store.setObject(QStringLiteral("defaultServer"), QStringLiteral("Nowhere")));
        ASSERT_TRUE(store.setObject(QStringLiteral("favorites"), QVariantList {}));
        m_controller.createStatusItem();
        m_changes = std::make_unique<QSignalSpy>(&m_controller, &TWController::loadChanged);
    }

    QStringList changes() { return takeLoadChanges(*m_changes); }
    QString records() { return serverRecords(m_controller); }

    QMenu *menu() { return m_controller.menu(); }

    TWController m_controller;
    std::unique_ptr<QSignalSpy> m_changes;
};

const QByteArray kFirst
    = feed(realm("north america", server("Alpha", "PVP", "Low", "Online") + server("Beta", "Normal", "High", "Online"))
        + realm("OCEANIC", server("Gamma", "RPPVP", "Medium", "Offline")));

QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

TEST_F(ControllerParse, FirstBuildLaysOutTheGroupsThenARefreshOnlyUpdates)
{
    m_controller.parseDocument(kFirst);
    EXPECT_TRUE(m_controller.firstRun());
    EXPECT_EQ(changes(), QStringList());
    const QStringList built = menuTitles(menu());
    ASSERT_GE(built.size(), 7);
    EXPECT_EQ(built.mid(2, 5), strings({ "-", "-", "Currently Playing As... >", "North America >", "Oceanic >" }));
    EXPECT_EQ(countTitlesStartingWith(menu(), QStringLiteral("Updated ")), 1);
    EXPECT_EQ(built.count(QStringLiteral("Quit")), 1);
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("North America")), strings({ "Alpha", "Beta" }));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("Oceanic")), strings({ "Gamma" }));
    // A down server's item shows the feed's own load text.
    EXPECT_EQ(serverTooltip(menu(), QStringLiteral("Oceanic"), QStringLiteral("Gamma")),
        QStringLiteral("RPPVP Server with a Medium Population"));

    // Alpha changes, Beta keeps its load, Gamma comes back, Delta is new in an old group, and a
    // group the first build did not have brings Epsilon, which gets a record but no item.
    const QByteArray later
        = feed(realm("north america",
                   server("Alpha", "PVP", "High", "Online") + server("Beta", "Normal", "High", "Online")
                       + server("Delta", "Normal", "Low", "Online"))
            + realm("OCEANIC", server("Gamma", "RPPVP", "Medium", "Online"))
            + realm("latin america", server("Epsilon", "PVP", "Low", "Online")));
    m_controller.parseDocument(later);
    EXPECT_EQ(changes(), strings({ "Alpha 1->3", "Gamma 0->2" }));
    EXPECT_EQ(records(), QStringLiteral("Alpha 3/1, Beta 3/3, Gamma 2/0, Delta 1/-1, Epsilon 1/-1"));
    const QStringList refreshed = menuTitles(menu());
    EXPECT_EQ(refreshed.size(), built.size());
    EXPECT_EQ(refreshed.mid(2), built.mid(2));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("North America")), strings({ "Alpha", "Beta", "Delta" }));
    EXPECT_EQ(TWController::itemWithTitle(menu(), QStringLiteral("Latin America")), nullptr);
    EXPECT_EQ(serverTooltip(menu(), QStringLiteral("North America"), QStringLiteral("Alpha")),
        QStringLiteral("PVP Server with a High Population"));
    EXPECT_EQ(serverTooltip(menu(), QStringLiteral("Oceanic"), QStringLiteral("Gamma")),
        QStringLiteral("RPPVP Server with a Medium Population"));

    // The same document again: nothing changes.
    const QStringList before = menuTitles(menu());
    m_controller.parseDocument(later);
    EXPECT_EQ(changes(), QStringList());
    EXPECT_EQ(menuTitles(menu()), before);
}

TEST_F(ControllerParse, AServerNamedTwiceDuringARefreshComparesWithItsOwnLastReading)
{
    m_controller.parseDocument(kFirst);
    m_controller.parseDocument(feed(realm("north america",
        server("Alpha", "PVP", "Medium", "Online") + server("Alpha", "PVP", "Medium", "Online")
            + server("Alpha", "PVP", "Low", "Offline") + server("Beta", "Normal", "High", "Online"))));
    EXPECT_EQ(changes(), strings({ "Alpha 1->2", "Alpha 2->0" }));
    EXPECT_EQ(records(), QStringLiteral("Alpha 0/2, Beta 3/3, Gamma 0/-1"));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("North America")), strings({ "Alpha", "Beta" }));
}

// A document that is well-formed but not a feed neither builds nor finishes a build, nor touches
// a menu that is already built.
TEST_F(ControllerParse, AWellFormedDocumentWithoutServersChangesNothing)
{
    const QByteArray notAFeed = "<?xml version=\"1.0\"?><html><body><server><name>Alpha</name><load>High</load>"
                                "<status>Online</status></server></body></html>";
    m_controller.parseDocument(notAFeed);
    EXPECT_FALSE(m_controller.firstRun());
    EXPECT_TRUE(menuTitles(menu()).isEmpty());
    EXPECT_EQ(records(), QString());

    m_controller.parseDocument(kFirst);
    ASSERT_TRUE(m_controller.firstRun());
    const QStringList built = menuTitles(menu());
    const QString before = records();
    m_controller.parseDocument(notAFeed);
    EXPECT_TRUE(m_controller.firstRun());
    EXPECT_EQ(menuTitles(menu()), built);
    EXPECT_EQ(records(), before);
    EXPECT_EQ(changes(), QStringList());
}

// A first build that broke off leaves a header and groups behind; the next parse must build the
// menu once, not append a second header or second groups.
TEST_F(ControllerParse, AFirstBuildThatBrokeOffIsClearedBeforeTheNextBuild)
{
    const QByteArray whole = feed(
        realm("north america", server("Alpha", "PVP", "Low", "Online") + server("Beta", "Normal", "High", "Online"))
        + realm("OCEANIC", server("Gamma", "RPPVP", "Medium", "Offline") + server("Kappa", "PVP", "Low", "Online")));
    const QByteArray broken = whole.left(whole.indexOf("<server><name>Kappa") + 20);
    m_controller.parseDocument(broken);
    EXPECT_FALSE(m_controller.firstRun());
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("Oceanic")), strings({ "Gamma" }));
    EXPECT_EQ(menuTitles(menu()).count(QStringLiteral("Quit")), 0);

    // The same servers again, one with another load: a build starts afresh and reports no change.
    m_controller.parseDocument(whole);
    EXPECT_TRUE(m_controller.firstRun());
    const QStringList titles = menuTitles(menu());
    EXPECT_EQ(countTitlesStartingWith(menu(), QStringLiteral("Updated ")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("North America >")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("Oceanic >")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("Currently Playing As... >")), 1);
    EXPECT_EQ(titles.count(QStringLiteral("Quit")), 1);
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("North America")), strings({ "Alpha", "Beta" }));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("Oceanic")), strings({ "Gamma", "Kappa" }));
    EXPECT_EQ(records(), QStringLiteral("Alpha 1/-1, Beta 3/-1, Gamma 0/-1, Kappa 1/-1"));
    EXPECT_EQ(changes(), QStringList());

    // Twice broken, then whole: still one of everything.
    m_controller.setServers({});
    m_controller.removeAllItems(menu());
    m_controller.parseDocument(broken);
    m_controller.parseDocument(broken);
    m_controller.parseDocument(whole);
    EXPECT_EQ(menuTitles(menu()), titles);
}

// After the menu is emptied, as a change of region does, the next parse builds again and no
// server counts as changed.
TEST_F(ControllerParse, EmptyingTheMenuMakesTheNextParseAFirstBuild)
{
    m_controller.parseDocument(kFirst);
    const QStringList built = menuTitles(menu());
    m_controller.setServers({});
    m_controller.removeAllItems(menu());
    EXPECT_FALSE(m_controller.firstRun());
    EXPECT_TRUE(menuTitles(menu()).isEmpty());

    m_controller.parseDocument(feed(
        realm("north america", server("Alpha", "PVP", "High", "Online") + server("Beta", "Normal", "Low", "Offline"))
        + realm("OCEANIC", server("Gamma", "RPPVP", "Medium", "Online"))));
    EXPECT_TRUE(m_controller.firstRun());
    EXPECT_EQ(changes(), QStringList());
    EXPECT_EQ(menuTitles(menu()), built);
    EXPECT_EQ(records(), QStringLiteral("Alpha 3/-1, Beta 0/-1, Gamma 2/-1"));
}
