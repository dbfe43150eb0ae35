#include "app/TWController.h"
#include "platform/UserDefaults.h"
#include "tests/core/FeedRecorder.h"
#include "tests/core/MenuSnapshot.h"
#include "tests/core/QtPrinters.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace FeedText;

namespace {

// Hands documents to the controller's refresh as a fetch would, with a status item and an empty
// menu, on the test's thread so the whole refresh (update, rule check, end) is over when it returns.
class ControllerParse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No favourites and a default server that no feed names keep the menu to groups and servers.
        UserDefaults &store = UserDefaults::standard();
        ASSERT_TRUE(store.setObject(QStringLiteral("defaultServer"), QStringLiteral("Nowhere")));
        ASSERT_TRUE(store.setObject(QStringLiteral("favorites"), QVariantList {}));
        m_controller.statusMenu().createStatusItem();
        m_changes = std::make_unique<QSignalSpy>(&m_controller, &TWController::loadChanged);
    }

    QStringList changes() { return takeLoadChanges(*m_changes); }
    QString records() { return serverRecords(m_controller); }

    QMenu *menu() { return m_controller.statusMenu().menu(); }
    void parse(const QByteArray &document) { m_controller.refresh().refreshWith(document); }
    bool menuBuilt() { return m_controller.statusMenu().firstRun(); }

    TWController m_controller;
    std::unique_ptr<QSignalSpy> m_changes;
};

const QByteArray kFirst
    = feed(realm("north america", server("Alpha", "PVP", "Low", "Online") + server("Beta", "Normal", "High", "Online"))
        + realm("OCEANIC", server("Gamma", "RPPVP", "Medium", "Offline")));

// The line the menu holds before its first build while no feed could be read.
const QRegularExpression kNotAvailable(
    QStringLiteral("^Realm status not available yet \\(fetching has failed since \\d\\d:\\d\\d [AP]M\\)$"));
const QStringList kCommands { QStringLiteral("-"), QStringLiteral("Launch World of Warcraft"),
    QStringLiteral("World of Warcraft Website"), QStringLiteral("-"), QStringLiteral("Preferences..."),
    QStringLiteral("Friends..."), QStringLiteral("-"), QStringLiteral("Refresh"), QStringLiteral("Ferrowind Software"),
    QStringLiteral("Ferrowind Blog"), QStringLiteral("-"), QStringLiteral("Quit") };

// The menu as before the first build: the not-available line above the command items.
void expectNotAvailableMenu(const QStringList &titles)
{
    ASSERT_FALSE(titles.isEmpty());
    EXPECT_TRUE(kNotAvailable.match(titles.first()).hasMatch()) << titles.first().toStdString();
    EXPECT_EQ(titles.mid(1), kCommands);
}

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
    parse(kFirst);
    EXPECT_TRUE(menuBuilt());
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
    parse(later);
    EXPECT_EQ(changes(), strings({ "Alpha 1->3", "Gamma 0->2" }));
    EXPECT_EQ(records(), QStringLiteral("Alpha 3/1, Beta 3/3, Gamma 2/0, Delta 1/-1, Epsilon 1/-1"));
    const QStringList refreshed = menuTitles(menu());
    EXPECT_EQ(refreshed.size(), built.size());
    EXPECT_EQ(refreshed.mid(2), built.mid(2));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("North America")), strings({ "Alpha", "Beta", "Delta" }));
    EXPECT_EQ(StatusMenu::itemWithTitle(menu(), QStringLiteral("Latin America")), nullptr);
    EXPECT_EQ(serverTooltip(menu(), QStringLiteral("North America"), QStringLiteral("Alpha")),
        QStringLiteral("PVP Server with a High Population"));
    EXPECT_EQ(serverTooltip(menu(), QStringLiteral("Oceanic"), QStringLiteral("Gamma")),
        QStringLiteral("RPPVP Server with a Medium Population"));

    // The same document again: nothing changes.
    const QStringList before = menuTitles(menu());
    parse(later);
    EXPECT_EQ(changes(), QStringList());
    EXPECT_EQ(menuTitles(menu()), before);
}

TEST_F(ControllerParse, AServerNamedTwiceDuringARefreshComparesWithItsOwnLastReading)
{
    parse(kFirst);
    parse(feed(realm("north america",
        server("Alpha", "PVP", "Medium", "Online") + server("Alpha", "PVP", "Medium", "Online")
            + server("Alpha", "PVP", "Low", "Offline") + server("Beta", "Normal", "High", "Online"))));
    EXPECT_EQ(changes(), strings({ "Alpha 1->2", "Alpha 2->0" }));
    EXPECT_EQ(records(), QStringLiteral("Alpha 0/2, Beta 3/3, Gamma 0/-1"));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("North America")), strings({ "Alpha", "Beta" }));
}

// A document that is well-formed but not a feed neither builds nor finishes a build, nor touches
// a menu that is already built: it counts as a failed fetch, which only the not-available line
// before the first build, and the "Updated" title after it, tell.
TEST_F(ControllerParse, AWellFormedDocumentWithoutServersChangesNothing)
{
    const QByteArray notAFeed = "<?xml version=\"1.0\"?><html><body><server><name>Alpha</name><load>High</load>"
                                "<status>Online</status></server></body></html>";
    parse(notAFeed);
    EXPECT_FALSE(menuBuilt());
    expectNotAvailableMenu(menuTitles(menu()));
    EXPECT_EQ(records(), QString());

    parse(kFirst);
    ASSERT_TRUE(menuBuilt());
    const QStringList whole = menuTitles(menu());
    const QString before = records();
    parse(notAFeed);
    EXPECT_TRUE(menuBuilt());
    QStringList titles = menuTitles(menu());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(whole.at(1))
        + QStringLiteral(" \\(not refreshed since \\d\\d:\\d\\d [AP]M\\)$"))
                    .match(titles.value(1))
                    .hasMatch())
        << titles.value(1).toStdString();
    titles[1] = whole.at(1);
    EXPECT_EQ(titles, whole);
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
    parse(broken);
    EXPECT_FALSE(menuBuilt());
    // The broken build ends as a failed fetch: its items give way to the not-available line.
    expectNotAvailableMenu(menuTitles(menu()));
    EXPECT_EQ(groupTitles(menu(), QStringLiteral("Oceanic")), strings({ "(no group)" }));
    EXPECT_EQ(records(), QStringLiteral("Alpha 1/-1, Beta 3/-1, Gamma 0/-1"));

    // The same servers again, one with another load: a build starts afresh and reports no change.
    parse(whole);
    EXPECT_TRUE(menuBuilt());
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
    m_controller.refresh().setServers({});
    m_controller.statusMenu().removeAllItems();
    parse(broken);
    parse(broken);
    parse(whole);
    EXPECT_EQ(menuTitles(menu()), titles);
}

// After the menu is emptied, as a change of region does, the next parse builds again and no
// server counts as changed.
TEST_F(ControllerParse, EmptyingTheMenuMakesTheNextParseAFirstBuild)
{
    parse(kFirst);
    const QStringList built = menuTitles(menu());
    m_controller.refresh().setServers({});
    m_controller.statusMenu().removeAllItems();
    EXPECT_FALSE(menuBuilt());
    EXPECT_TRUE(menuTitles(menu()).isEmpty());

    parse(feed(
        realm("north america", server("Alpha", "PVP", "High", "Online") + server("Beta", "Normal", "Low", "Offline"))
        + realm("OCEANIC", server("Gamma", "RPPVP", "Medium", "Online"))));
    EXPECT_TRUE(menuBuilt());
    EXPECT_EQ(changes(), QStringList());
    EXPECT_EQ(menuTitles(menu()), built);
    EXPECT_EQ(records(), QStringLiteral("Alpha 3/-1, Beta 0/-1, Gamma 2/-1"));
}
