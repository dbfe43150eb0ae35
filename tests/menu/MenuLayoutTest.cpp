// The menu's layout after a first build, what a refresh may change, and emptying the menu.

#include "tests/menu/MenuTestSupport.h"

#include "app/MenuImages.h"
#include "core/Preferences.h"
#include "tests/fakes/ToolTipText.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QPointer>
#include <QUrl>

namespace {

// Stands in for the web browser: the address each click would open.
class UrlRecorder : public QObject {
    Q_OBJECT

public slots:
    // QDesktopServices calls this slot by its name, "open", for each http address it is asked to
    // open, so m_urls keeps the addresses in click order.
    void open(const QUrl &url) { m_urls.append(url.toString()); }

public:
    QStringList m_urls;
};

// What closing the preferences window does to "Region".
void commitRegion(int region)
{
    // Starts from the committed values so every other preference keeps its committed value and
    // only "Region" changes; the commit step must follow setDisplayedValues or the new region is
    // never read.
    Preferences *preferences = Preferences::sharedInstance();
    QVariantMap values = preferences->curValues();
    values.insert(QStringLiteral("Region"), region);
    preferences->setDisplayedValues(values);
    preferences->commitDisplayedValues();
}

// The title parse's default stamp yields: 14:03 at +0000 is shown as 02:03 PM.
const QString kUpdated = QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM");

// The command items that end the menu, both after a full build and after the not-available line.
const QStringList kCommands { QStringLiteral("-"), QStringLiteral("Launch World of Warcraft"),
    QStringLiteral("World of Warcraft Website"), QStringLiteral("-"), QStringLiteral("Preferences..."),
    QStringLiteral("Friends..."), QStringLiteral("-"), QStringLiteral("Refresh"), QStringLiteral("Ferrowind Software"),
    QStringLiteral("Ferrowind Blog"), QStringLiteral("-"), QStringLiteral("Quit") };

// Every load, a server that is down while its load text says "High", a load text the vocabulary
// does not know, and names that need escaping in XML and in a menu title.
QList<FeedRealm> sampleFeed()
{
    // The group names come in lower and upper case and are expected back as "Pacific Time" and
    // "Oceanic"; "&apos;" and "&amp;" are expected to decode to "Aman'Thul" and "Bob & Co".
    return {
        { QStringLiteral("pacific time"),
            { { QStringLiteral("Aerie Peak"), QStringLiteral("Normal"), QStringLiteral("Medium") },
                { QStringLiteral("Argent Dawn"), QStringLiteral("RP"), QStringLiteral("Low") },
                { QStringLiteral("Blackrock"), QStringLiteral("PVP"), QStringLiteral("High"),
                    QStringLiteral("Offline") },
                { QStringLiteral("Cenarius"), QStringLiteral("(PVP)"), QStringLiteral("High") } } },
        { QStringLiteral("OCEANIC"),
            { { QStringLiteral("Aman&apos;Thul"), QStringLiteral("PVP"), QStringLiteral("Full") },
                { QStringLiteral("Bob &amp; Co"), QStringLiteral("(RPPVP)"), QStringLiteral("Max (Queued)") } } },
    };
}

// group is a plain C string that lookups wrap in QLatin1String; image points at a shared
// MenuImages entry so its cacheKey can be compared with an item's icon.
struct ServerExpectation {
    const char *group;
    QString name;
    const QIcon *image;
    QString tooltip;
};

} // namespace

TEST_F(MenuTest, FirstBuildLaysOutTheWholeMenu)
{
    int friendItemsAdded = 0;
    // Counts calls to the friends-menu hook; a first build is expected to call it once.
    m_controller->friendsSection().updateFriendsMenu = [&] { ++friendItemsAdded; };
    parse(sampleFeed());

    // Position 0 is the default server's name with two trailing spaces, 1 the updated line, 3 the
    // favourite item, and 5 to 7 the items that open submenus.
    const QStringList expected = QStringList { QStringLiteral("Argent Dawn  "), kUpdated, QStringLiteral("-"),
        QStringLiteral("Argent Dawn"), QStringLiteral("-"), QStringLiteral("Currently Playing As..."),
        QStringLiteral("Pacific Time"), QStringLiteral("Oceanic") }
        + kCommands;
    ASSERT_EQ(labels(), expected);
    EXPECT_TRUE(m_controller->statusMenu().firstRun());
    EXPECT_EQ(friendItemsAdded, 1);

    const QList<QAction *> items = m_controller->statusMenu().menu()->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected.at(i).toStdString());
        const QAction *item = items.at(i);
        if (!item->isSeparator()) {
            // Only the name line and the updated line (positions 0 and 1) are disabled; separators
            // are skipped because their enabled state is not part of the layout.
            EXPECT_EQ(item->isEnabled(), i > 1);
        }
        // Positions 5, 6 and 7 are "Currently Playing As...", "Pacific Time" and "Oceanic", the
        // only items with submenus.
        EXPECT_EQ(item->menu() != nullptr, i >= 5 && i <= 7);
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    EXPECT_TRUE(m_controller->statusMenu().getCurrentlySubmenu());
    // The "Currently Playing As..." submenu exists from the first build but holds no items yet.
    EXPECT_TRUE(m_controller->statusMenu().getCurrentlySubmenu()->actions().isEmpty());
    // The separator after the favourite item: the name and updated lines, the separator at 2, the
    // favourite at 3, then this one at 4.
    EXPECT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 4);

    const MenuImages &images = MenuImages::shared();
    // "Full" and "Max (Queued)" both map to the queued image, a down server maps to the down image
    // whatever its load, and a type such as "(PVP)" is shown as the feed gives it.
    const ServerExpectation servers[] = {
        { "Pacific Time", QStringLiteral("Aerie Peak"), &images.menumedium,
            QStringLiteral("Normal Server with a Medium Population") },
        { "Pacific Time", QStringLiteral("Argent Dawn"), &images.menulow,
            QStringLiteral("RP Server with a Low Population") },
        // Down, yet the tooltip carries the feed's own load text.
        { "Pacific Time", QStringLiteral("Blackrock"), &images.menudown,
            QStringLiteral("PVP Server with a High Population") },
        { "Pacific Time", QStringLiteral("Cenarius"), &images.menuhigh,
            QStringLiteral("(PVP) Server with a High Population") },
        { "Oceanic", QStringLiteral("Aman'Thul"), &images.menuqueued,
            QStringLiteral("PVP Server with a Full Population") },
        { "Oceanic", QStringLiteral("Bob & Co"), &images.menuqueued,
            QStringLiteral("(RPPVP) Server with a Max (Queued) Population") },
    };
    for (const ServerExpectation &s : servers) {
        SCOPED_TRACE(s.name.toStdString());
        const QAction *item = serverItem(*m_controller, QLatin1String(s.group), s.name);
        ASSERT_TRUE(item);
        EXPECT_EQ(StatusMenu::titleOf(item), s.name);
        EXPECT_EQ(imageOf(item), s.image->cacheKey());
        EXPECT_EQ(item->toolTip(), s.tooltip);
        EXPECT_TRUE(item->isEnabled());
        EXPECT_TRUE(item->shortcut().isEmpty());
    }
    // Submenu items keep the feed's order within their group.
    EXPECT_EQ(
        labelsOf(StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Pacific Time"))->menu()),
        (QStringList { QStringLiteral("Aerie Peak"), QStringLiteral("Argent Dawn"), QStringLiteral("Blackrock"),
            QStringLiteral("Cenarius") }));

    // The favourite item is a copy of its server item; the status item shows the default's load.
    const QAction *favourite = topItem(*m_controller, 3);
    const QAction *argentDawn
        = serverItem(*m_controller, QStringLiteral("Pacific Time"), QStringLiteral("Argent Dawn"));
    // The favourite copies the image and tooltip of Argent Dawn's item in its group.
    EXPECT_EQ(imageOf(favourite), imageOf(argentDawn));
    EXPECT_EQ(favourite->toolTip(), argentDawn->toolTip());
    // The status item uses the server-sized image set, not the menu-sized one its items use.
    EXPECT_EQ(statusImageOf(*m_controller), images.serverlow.cacheKey());
}

TEST_F(MenuTest, ABrokenFirstDocumentLeavesTheNotAvailableMenuAndTheNextBuildStartsClean)
{
    // Before any document arrives, the status item shows the down image and the menu is empty.
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverdown.cacheKey());
    EXPECT_TRUE(labels().isEmpty());

    // Cut off inside the second group: the build is not finished, and the refresh ends as one that
    // read no feed: the half-built items give way to the not-available line and the command items.
    const QByteArray whole = feedXml(sampleFeed());
    // The cut falls before "Bob & Co", inside the second group, so the XML is unterminated and
    // parsing fails partway.
    m_controller->refresh().refreshWith(whole.left(whole.indexOf("Bob")));
    const QStringList partial = labels();
    ASSERT_FALSE(partial.isEmpty());
    EXPECT_TRUE(partial.first().startsWith(QStringLiteral("Realm status not available yet")))
        << partial.first().toStdString();
    // Everything after the not-available line must be exactly the command items, so no server or
    // group item from the partial build is left.
    EXPECT_EQ(partial.mid(1), kCommands);
    // A failed build clears the first-run flag; the next good document sets it again.
    EXPECT_FALSE(m_controller->statusMenu().firstRun());

    // The next document is again a first build; it must not leave a second header or second groups.
    m_controller->refresh().refreshWith(whole);
    EXPECT_TRUE(m_controller->statusMenu().firstRun());
    const QStringList rebuilt = labels();
    EXPECT_EQ(rebuilt.count(QStringLiteral("Argent Dawn  ")), 1);
    EXPECT_EQ(rebuilt.count(QStringLiteral("Argent Dawn")), 1);
    EXPECT_EQ(rebuilt.count(QStringLiteral("Pacific Time")), 1);
    EXPECT_EQ(rebuilt.count(QStringLiteral("Currently Playing As...")), 1);
    EXPECT_EQ(rebuilt.count(QStringLiteral("Quit")), 1);
    EXPECT_EQ(labelsOf(StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Oceanic"))->menu()),
        (QStringList { QStringLiteral("Aman'Thul"), QStringLiteral("Bob & Co") }));
    // Four Pacific Time servers plus two Oceanic ones: records from the failed parse must not be
    // counted a second time.
    EXPECT_EQ(m_controller->refresh().serverRecords().size(), 6u);
}

TEST_F(MenuTest, RefreshRetitlesOnlyItemOne)
{
    parse(sampleFeed());
    int loadChanges = 0;
    QObject::connect(m_controller.get(), &TWController::loadChanged, [&] { ++loadChanges; });

    // One row per item, compared field by field through the defaulted equality.
    struct Look {
        QString title;
        qint64 image;
        QString tooltip;
        bool operator==(const Look &) const = default;
    };
    // Each submenu's items follow their parent item directly, so two snapshots of the same layout
    // line up position by position.
    auto snapshot = [this] {
        QList<Look> looks;
        for (const QAction *item : m_controller->statusMenu().menu()->actions()) {
            looks.append({ StatusMenu::titleOf(item), imageOf(item), item->toolTip() });
            if (item->menu()) {
                for (const QAction *child : item->menu()->actions())
                    looks.append({ StatusMenu::titleOf(child), imageOf(child), child->toolTip() });
            }
        }
        return looks;
    };

    const QList<Look> before = snapshot();
    // Same servers and loads; only the stamp differs.
    parse(sampleFeed(), QStringLiteral("Fri, 4 Dec 2026 23:59:00 -0500"));
    const QList<Look> after = snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        // Row 1 is the updated line because the top item before it has no submenu. 23:59 at -0500
        // is 04:59 the next day at +0000, shown as 04:59 AM.
        if (i == 1) {
            EXPECT_EQ(after.at(i).title, QStringLiteral("Updated Sat, Dec 5, 2026 04:59 AM"));
        } else {
            EXPECT_TRUE(after.at(i) == before.at(i)) << before.at(i).title.toStdString();
        }
    }
    // An unchanged load emits no loadChanged signal.
    EXPECT_EQ(loadChanges, 0);

    // Changed loads are edited in place; a new server joins the end of its group; a group the first
    // build did not have gets no item, though its server gets a record.
    QList<FeedRealm> changed = sampleFeed();
    // Aerie Peak's load goes from Medium to High.
    changed[0].servers[0].load = QStringLiteral("High");
    // Blackrock comes back up with a Medium load.
    changed[0].servers[2].status = QStringLiteral("Online");
    changed[0].servers[2].load = QStringLiteral("Medium");
    changed[0].servers.append({ QStringLiteral("Zul'jin"), QStringLiteral("Normal"), QStringLiteral("Medium") });
    // A group absent from the first build, with one server.
    changed.append({ QStringLiteral("brazil"), { { QStringLiteral("Azralon") } } });
    const QStringList topBefore = labels();
    parse(changed, QStringLiteral("Fri, 4 Dec 2026 23:59:00 -0500"));
    // The top level stays the same: the new group gets no item there.
    EXPECT_EQ(labels(), topBefore);
    // Two signals, one each for Aerie Peak and Blackrock; the added servers emit none.
    EXPECT_EQ(loadChanges, 2);

    const MenuImages &images = MenuImages::shared();
    const QAction *aeriePeak = serverItem(*m_controller, QStringLiteral("Pacific Time"), QStringLiteral("Aerie Peak"));
    EXPECT_EQ(imageOf(aeriePeak), images.menuhigh.cacheKey());
    EXPECT_EQ(aeriePeak->toolTip(), QStringLiteral("Normal Server with a High Population"));
    const QAction *blackrock = serverItem(*m_controller, QStringLiteral("Pacific Time"), QStringLiteral("Blackrock"));
    EXPECT_EQ(imageOf(blackrock), images.menumedium.cacheKey());
    EXPECT_EQ(blackrock->toolTip(), QStringLiteral("PVP Server with a Medium Population"));
    EXPECT_EQ(
        labelsOf(StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Pacific Time"))->menu())
            .last(),
        QStringLiteral("Zul'jin"));
    // Even under its title-cased name, the new group has no item.
    EXPECT_FALSE(StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Brazil")));
    const auto list = m_controller->refresh().serverRecords();
    EXPECT_TRUE(std::any_of(
        list.begin(), list.end(), [](const FWWoWServer &s) { return s.serverName() == QLatin1String("Azralon"); }));

    // A server that goes down is edited to "Down", not to the feed's load text.
    changed[0].servers[0].status = QStringLiteral("Offline");
    // A server that goes down keeps its type but shows "Down" as its population, with the down
    // image.
    parse(changed);
    EXPECT_EQ(imageOf(aeriePeak), images.menudown.cacheKey());
    EXPECT_EQ(aeriePeak->toolTip(), QStringLiteral("Normal Server with a Down Population"));
}

// Feed texts are the server's to choose: a tooltip shows them as typed, never as markup.
TEST_F(MenuTest, FeedTextsShowLiterallyInTooltips)
{
    // typeInFeed and loadInFeed are XML-encoded as the feed carries them; shown is the text the
    // tooltip must display once decoded.
    const struct {
        QString name;
        QString typeInFeed;
        QString loadInFeed;
        QString shown;
    } cases[] = {
        { QStringLiteral("Argent Dawn"), QStringLiteral("&lt;img src=\"file:///etc/hostname\"&gt;"),
            QStringLiteral("Low"), QStringLiteral("<img src=\"file:///etc/hostname\"> Server with a Low Population") },
        { QStringLiteral("Aegwynn"), QStringLiteral("Normal"), QStringLiteral("&lt;h1&gt;Full&lt;/h1&gt;"),
            QStringLiteral("Normal Server with a <h1>Full</h1> Population") },
        { QStringLiteral("Alleria"), QStringLiteral("&amp;lt;b&amp;gt;"), QStringLiteral("Low"),
            QStringLiteral("&lt;b&gt; Server with a Low Population") },
        { QStringLiteral("Blackrock"), QStringLiteral("PVP  &amp; RP"), QStringLiteral("Medium"),
            QStringLiteral("PVP  & RP Server with a Medium Population") },
    };
    QList<FeedServer> servers;
    for (const auto &c : cases)
        servers.append({ c.name, c.typeInFeed, c.loadInFeed });
    parse({ { QStringLiteral("eastern"), servers } });
    for (const auto &c : cases) {
        const QAction *item = serverItem(*m_controller, QStringLiteral("Eastern"), c.name);
        ASSERT_TRUE(item) << c.name.toStdString();
        EXPECT_EQ(shownAsToolTip(item->toolTip()), c.shown) << c.name.toStdString();
    }
    // Plain text without markup is left unchanged in the raw tooltip, including the double space.
    EXPECT_EQ(
        serverItem(*m_controller, QStringLiteral("Eastern"), QStringLiteral("Blackrock"))->toolTip(), cases[3].shown)
        << "text without markup stays as it is";

    // A load change rewrites the tooltip, and the default server's favourite item copies it.
    servers[0].load = QStringLiteral("High");
    parse({ { QStringLiteral("eastern"), servers } });
    const QString high = QStringLiteral("<img src=\"file:///etc/hostname\"> Server with a High Population");
    EXPECT_EQ(shownAsToolTip(serverItem(*m_controller, QStringLiteral("Eastern"), cases[0].name)->toolTip()), high);
    // The favourite item at position 3 copies Argent Dawn's rewritten tooltip.
    EXPECT_EQ(shownAsToolTip(topItem(*m_controller, 3)->toolTip()), high);
}

TEST_F(MenuTest, TwoGroupsWithTheSameNameShareTheFirstGroupsSubmenu)
{
    // An empty stored favourites list means no favourite item, so the two separators sit at
    // positions 2 and 3 and "Currently Playing As..." moves up to 4.
    setStored(QStringLiteral("favorites"), QStringList {});
    parse({ { QStringLiteral("pacific"), { { QStringLiteral("Aerie Peak") } } },
        { QStringLiteral("mountain"), { { QStringLiteral("Alexstrasza") } } },
        { QStringLiteral("PACIFIC"), { { QStringLiteral("Blackrock") } } } });

    const QStringList top = labels();
    // Each group gets its own top item under its title-cased name, even when two names match.
    EXPECT_EQ(top.mid(4, 4),
        (QStringList { QStringLiteral("Currently Playing As..."), QStringLiteral("Pacific"), QStringLiteral("Mountain"),
            QStringLiteral("Pacific") }));
    const QList<QAction *> items = m_controller->statusMenu().menu()->actions();
    ASSERT_TRUE(items.at(5)->menu() && items.at(7)->menu());
    // Servers from the second "PACIFIC" group go into the first group's submenu, found by title,
    // so the second item's submenu stays empty.
    EXPECT_EQ(
        labelsOf(items.at(5)->menu()), (QStringList { QStringLiteral("Aerie Peak"), QStringLiteral("Blackrock") }));
    EXPECT_TRUE(items.at(7)->menu()->actions().isEmpty());
}

TEST_F(MenuTest, IndexOfSecondSpacer)
{
    // With no items at all the result is 0.
    EXPECT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 0) << "empty menu";

    // A favourite that the feed does not carry gets no item.
    setStored(QStringLiteral("favorites"), QStringList { QStringLiteral("Nowhere") });
    parse(sampleFeed());
    EXPECT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 3)
        << "no favourite items: the two separators stand together";
    // With no favourite item the separators at 2 and 3 stand together, and the second is the one
    // reported.
    EXPECT_EQ(labels().mid(2, 2), (QStringList { QStringLiteral("-"), QStringLiteral("-") }));

    // Only the header: the separator at position 2 never counts.
    m_controller->statusMenu().removeAllItems();
    m_controller->statusMenu().addHeader();
    // Drops the last item addHeader added, leaving three items: the two header lines and the
    // separator at position 2.
    m_controller->statusMenu().menu()->removeAction(m_controller->statusMenu().menu()->actions().last());
    EXPECT_EQ(labels().size(), 3);
    EXPECT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 0);
}

TEST_F(MenuTest, EmptyingTheMenuEmptiesEverySubmenuAndSignsFriendsOut)
{
    struct Case {
        const char *label;
        bool connected;
        int expectedConnectCalls;
    };
    // Each case restarts the controller so its hooks and menu start fresh.
    for (const Case c : { Case { "signed in", true, 1 }, Case { "signed out", false, 0 } }) {
        SCOPED_TRACE(c.label);
        restart();
        int connectCalls = 0;
        // The hooks capture c by reference; they are only called while this iteration's c is in
        // scope.
        m_controller->friendsSection().friendsConnected = [&] { return c.connected; };
        m_controller->friendsSection().friendsConnect = [&] { ++connectCalls; };
        parse(sampleFeed());

        // QPointer becomes null if a submenu is deleted, so the check below accepts a submenu that
        // was either deleted or emptied.
        QList<QPointer<QMenu>> submenus;
        for (const QAction *item : m_controller->statusMenu().menu()->actions()) {
            if (item->menu())
                submenus.append(item->menu());
        }
        // "Currently Playing As..." and the two group items.
        ASSERT_EQ(submenus.size(), 3);
        m_controller->statusMenu().removeAllItems();
        EXPECT_TRUE(labels().isEmpty());
        for (const QPointer<QMenu> &submenu : submenus)
            EXPECT_TRUE(!submenu || submenu->actions().isEmpty());
        EXPECT_FALSE(m_controller->statusMenu().firstRun());
        // Emptying the menu resets the friends section and the currently-playing state.
        EXPECT_TRUE(m_controller->friendsSection().firstFriend());
        EXPECT_FALSE(m_controller->statusMenu().currentlyPlaying());
        // friendsConnect is called once when friendsConnected reports true and never when it
        // reports false.
        EXPECT_EQ(connectCalls, c.expectedConnectCalls);

        // The next document is a first build again, with one "Currently Playing As..." item.
        parse(sampleFeed());
        // Had the old submenu item survived emptying, a second "Currently Playing As..." would
        // appear here.
        EXPECT_EQ(labels().count(QStringLiteral("Currently Playing As...")), 1);
        EXPECT_EQ(labels().count(QStringLiteral("Quit")), 1);
    }
}

TEST_F(MenuTest, PanelItemsCallTheirWindows)
{
    int preferences = 0;
    int friends = 0;
    m_controller->commands().showPreferencesPanel = [&] { ++preferences; };
    m_controller->commands().showFriendsPanel = [&] { ++friends; };
    parse(sampleFeed());
    StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Preferences..."))->trigger();
    StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Friends..."))->trigger();
    EXPECT_EQ(preferences, 1);
    EXPECT_EQ(friends, 1);
}

// The region is read at each click, from what the user last committed.
TEST_F(MenuTest, WebsiteFollowsTheRegion)
{
    UrlRecorder browser;
    // Routes http addresses opened through QDesktopServices to the recorder's "open" slot instead
    // of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    parse(sampleFeed());
    QAction *website
        = StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("World of Warcraft Website"));
    ASSERT_TRUE(website);
    // The address is read at each click, so each commit changes the next address opened.
    for (int region : { 1, 0, 2 }) {
        commitRegion(region);
        website->trigger();
    }
    // Puts the committed region back to 0 and removes the handler before the recorder goes out of
    // scope.
    commitRegion(0);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // Regions 1 and 2 open the same address; region 0 opens the other.
    EXPECT_EQ(browser.m_urls,
        (QStringList { QStringLiteral("http://www.wow-europe.com/"), QStringLiteral("http://www.worldofwarcraft.com/"),
            QStringLiteral("http://www.wow-europe.com/") }));
}

#include "MenuLayoutTest.moc"
