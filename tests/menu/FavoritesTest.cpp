// Favourite items, the default server's header and the status image, and what the settings
// store keeps of them across a restart.

#include "tests/menu/MenuTestSupport.h"

#include "app/MenuImages.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/PermissionsEnforced.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace {

// Builds one "eastern" group of seven servers. Only Aegwynn gives a fourth field, "Offline". "Bob
// &amp; Co" is written escaped as in feed text, and the tests look it up as "Bob & Co".
QList<FeedRealm> fiveLoads()
{
    return { { QStringLiteral("eastern"),
        { { QStringLiteral("Aegwynn"), QStringLiteral("PVP"), QStringLiteral("Low"), QStringLiteral("Offline") },
            { QStringLiteral("Andorhal"), QStringLiteral("Normal"), QStringLiteral("Low") },
            { QStringLiteral("Arygos"), QStringLiteral("Normal"), QStringLiteral("Medium") },
            { QStringLiteral("Auchindoun"), QStringLiteral("PVP"), QStringLiteral("High") },
            { QStringLiteral("Area 52"), QStringLiteral("Normal"), QStringLiteral("Max (Queued)") },
            { QStringLiteral("Argent Dawn"), QStringLiteral("RP"), QStringLiteral("Low") },
            { QStringLiteral("Bob &amp; Co"), QStringLiteral("Normal"), QStringLiteral("Medium") } } } };
}

// Finds a server item inside the group titled "Eastern", which is how the menu shows the feed's
// "eastern" group.
QAction *eastern(const TWController &controller, const QString &name)
{
    return serverItem(controller, QStringLiteral("Eastern"), name);
}

// The game configuration under the Wine tree in the test home. Tests that create it remove the
// whole .wine directory at the end.
QString configPath()
{
    return QDir::homePath()
        + QStringLiteral("/.wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/WTF/Config.wtf");
}

} // namespace

// With no stored settings and no game configuration, Argent Dawn becomes the default and the only
// favourite. The top of the menu then reads: header (name plus two spaces), update line, spacer,
// favourites, second spacer. Argent Dawn's load is Low, hence serverlow.
TEST_F(MenuTest, FirstLaunchWithoutGameConfigurationDefaultsToArgentDawn)
{
    ASSERT_FALSE(QFile::exists(configPath()));
    parse(fiveLoads());
    EXPECT_EQ(stored(QStringLiteral("defaultServer")).toString(), QStringLiteral("Argent Dawn"));
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(), QStringList { QStringLiteral("Argent Dawn") });
    EXPECT_EQ(labels().mid(0, 5),
        (QStringList { QStringLiteral("Argent Dawn  "), QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM"),
            QStringLiteral("-"), QStringLiteral("Argent Dawn"), QStringLiteral("-") }));
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverlow.cacheKey());
}

TEST_F(MenuTest, FirstLaunchTakesTheRealmFromTheGameConfigurationOnce)
{
    QDir().mkpath(QFileInfo(configPath()).path());
    QFile file(configPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The realmName line is read; the locale line before it must not get in the way.
    file.write("SET locale \"enUS\"\nSET realmName \"Auchindoun\"\n");
    file.close();

    parse(fiveLoads());
    EXPECT_EQ(labels().value(0), QStringLiteral("Auchindoun  "));
    EXPECT_EQ(labels().value(3), QStringLiteral("Auchindoun"));
    // Auchindoun's load is High, so the status image is serverhigh.
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverhigh.cacheKey());

    // Once stored, the default no longer depends on the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("SET realmName \"Arygos\"\n");
    file.close();
    // After the file is rewritten to Arygos and the controller restarts, the stored default still
    // wins.
    restart();
    parse(fiveLoads());
    EXPECT_EQ(labels().value(0), QStringLiteral("Auchindoun  "));
    QDir(QDir::homePath() + QStringLiteral("/.wine")).removeRecursively();
}

// The first build stores the default server it took from the game's configuration; a settings file
// that could not be read at start must come through that untouched.
TEST_F(MenuTest, UnreadableSettingsFileSurvivesTheFirstDefaultServer)
{
    setStored(QStringLiteral("ServerURL"), QStringLiteral("http://127.0.0.1:9"));
    setStored(QStringLiteral("favorites"), QStringList { QStringLiteral("Arygos") });
    const QString settings = UserDefaults::standardFilePath();
    const auto contents = [&settings] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    QDir().mkpath(QFileInfo(configPath()).path());
    QFile config(configPath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("SET realmName \"Auchindoun\"\n");
    config.close();

    // With only the owner's write bit set and permissions enforced, the reload cannot read the
    // settings file. The run then takes its default from the game configuration but must leave the
    // file as it was.
    ASSERT_TRUE(QFile::setPermissions(settings, QFile::WriteOwner));
    {
        PermissionsEnforced enforced;
        UserDefaults::standard().reload();
    }
    restart();
    parse(fiveLoads());
    EXPECT_EQ(labels().value(0), QStringLiteral("Auchindoun  ")) << "the run goes on without its settings";

    // Read access comes back before the bytes are compared and the file is reloaded.
    ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(contents() == before) << "the settings file was written over";
    UserDefaults::standard().reload();
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(), QStringList { QStringLiteral("Arygos") });
    // Removes the address seeded above so later tests do not see it.
    UserDefaults::standard().remove(QStringLiteral("ServerURL"));
    QDir(QDir::homePath() + QStringLiteral("/.wine")).removeRecursively();
}

TEST_F(MenuTest, ChosenServersStandNewestFirstBeforeTheSecondSpacer)
{
    setStored(QStringLiteral("favorites"), QStringList {});
    parse(fiveLoads());
    // With no favourites, the second spacer sits at 3, after header, update line and first spacer.
    ASSERT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 3);

    // Each choice is inserted right after the first spacer, so the last chosen stands first.
    // Choosing Andorhal, Bob & Co, Auchindoun shows Auchindoun, Bob & Co, Andorhal and moves the
    // spacer to 3 + 3 = 6. The stored list keeps the order of choosing.
    const QStringList chosen { QStringLiteral("Andorhal"), QStringLiteral("Bob & Co"), QStringLiteral("Auchindoun") };
    for (const QString &name : chosen)
        m_controller->statusMenu().serverSelected(eastern(*m_controller, name));
    EXPECT_EQ(labels().mid(2, 5),
        (QStringList { QStringLiteral("-"), QStringLiteral("Auchindoun"), QStringLiteral("Bob & Co"),
            QStringLiteral("Andorhal"), QStringLiteral("-") }));
    EXPECT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 6);
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(), chosen);
    // Item 4 is Bob & Co, whose load is Medium.
    const QAction *favourite = topItem(*m_controller, 4);
    EXPECT_EQ(imageOf(favourite), MenuImages::shared().menumedium.cacheKey());
    EXPECT_EQ(favourite->toolTip(), QStringLiteral("Normal Server with a Medium Population"));
    EXPECT_TRUE(favourite->isEnabled());

    // Choosing a favourite's server item again takes it out of the list and the menu.
    m_controller->statusMenu().serverSelected(eastern(*m_controller, QStringLiteral("Bob & Co")));
    EXPECT_EQ(labels().mid(3, 3),
        (QStringList { QStringLiteral("Auchindoun"), QStringLiteral("Andorhal"), QStringLiteral("-") }));
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(),
        (QStringList { QStringLiteral("Andorhal"), QStringLiteral("Auchindoun") }));
    EXPECT_EQ(m_controller->statusMenu().indexOfSecondSpacer(), 5);
    EXPECT_TRUE(eastern(*m_controller, QStringLiteral("Bob & Co"))) << "the server item itself stays";
}

TEST_F(MenuTest, RemovingAFavouriteNamedTwiceRemovesBothEntries)
{
    // Arygos is stored twice but gets one item. Shown in reverse feed order (the feed has Andorhal
    // before Arygos), the items read Arygos, Andorhal.
    setStored(QStringLiteral("favorites"),
        QStringList { QStringLiteral("Arygos"), QStringLiteral("Andorhal"), QStringLiteral("Arygos") });
    parse(fiveLoads());
    // One item per server item, whatever the list holds; the first build shows them in reverse feed order.
    EXPECT_EQ(labels().mid(3, 3),
        (QStringList { QStringLiteral("Arygos"), QStringLiteral("Andorhal"), QStringLiteral("-") }));

    // Deselecting Arygos drops both of its stored entries, leaving only Andorhal.
    m_controller->statusMenu().serverSelected(eastern(*m_controller, QStringLiteral("Arygos")));
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(), QStringList { QStringLiteral("Andorhal") });
    EXPECT_EQ(labels().mid(3, 2), (QStringList { QStringLiteral("Andorhal"), QStringLiteral("-") }));
    EXPECT_EQ(labels().value(0), QStringLiteral("Argent Dawn  ")) << "the header never matches a favourite's title";
}

TEST_F(MenuTest, ChoosingAFavouriteMakesItTheDefault)
{
    // Each case pairs a server with the status image its load gives: Aegwynn's "Offline" gives the
    // down image.
    const MenuImages &images = MenuImages::shared();
    const struct {
        QString name;
        const QIcon *statusImage;
    } cases[] = {
        { QStringLiteral("Aegwynn"), &images.serverdown },
        { QStringLiteral("Andorhal"), &images.serverlow },
        { QStringLiteral("Arygos"), &images.servermedium },
        { QStringLiteral("Auchindoun"), &images.serverhigh },
        { QStringLiteral("Area 52"), &images.serverqueued },
        { QStringLiteral("Bob & Co"), &images.servermedium },
    };
    setStored(QStringLiteral("favorites"), QStringList {});
    parse(fiveLoads());
    // All six are chosen first, so each has a favourite item to trigger.
    for (const auto &c : cases)
        m_controller->statusMenu().serverSelected(eastern(*m_controller, c.name));

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QAction *favourite = StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), c.name);
        ASSERT_TRUE(favourite);
        // The favourite item must be a separate action from the server item, so triggering it
        // tests the favourite's own path.
        ASSERT_NE(favourite, eastern(*m_controller, c.name));
        favourite->trigger();
        EXPECT_EQ(stored(QStringLiteral("defaultServer")).toString(), c.name);
        EXPECT_EQ(labels().value(0), c.name + QStringLiteral("  "));
        EXPECT_EQ(statusImageOf(*m_controller), c.statusImage->cacheKey());
    }
    // Bob & Co ends as the default, and its header differs by two spaces, so the plain title is
    // counted only once.
    EXPECT_EQ(labels().count(QStringLiteral("Bob & Co")), 1) << "the header keeps its two spaces";
}

TEST_F(MenuTest, DefaultServerMissingFromTheFeedKeepsTheBareNameAndTheDownImage)
{
    // A default the feed lacks shows its name without the two spaces and the down image, and is
    // seeded as the only favourite.
    setStored(QStringLiteral("defaultServer"), QStringLiteral("Nowhere"));
    parse(fiveLoads());
    EXPECT_EQ(labels().value(0), QStringLiteral("Nowhere"));
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverdown.cacheKey());
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(), QStringList { QStringLiteral("Nowhere") });
}

// Andorhal is servers[1]. Each step rewrites its load and status and checks the server item, its
// favourite at top index 3, and the status image.
TEST_F(MenuTest, StatusImageAndFavouriteItemFollowTheLoad)
{
    setStored(QStringLiteral("defaultServer"), QStringLiteral("Andorhal"));
    setStored(QStringLiteral("favorites"), QStringList { QStringLiteral("Andorhal") });
    const MenuImages &images = MenuImages::shared();
    parse(fiveLoads());
    EXPECT_EQ(statusImageOf(*m_controller), images.serverlow.cacheKey());

    const struct {
        const char *label;
        QString load;
        QString status;
        const QIcon *statusImage;
        const QIcon *menuImage;
        QString tooltip;
    } steps[] = {
        { "Low to High", QStringLiteral("High"), QStringLiteral("Online"), &images.serverhigh, &images.menuhigh,
            QStringLiteral("Normal Server with a High Population") },
        { "goes down", QStringLiteral("High"), QStringLiteral("Offline"), &images.serverdown, &images.menudown,
            QStringLiteral("Normal Server with a Down Population") },
        { "comes back queued", QStringLiteral("Full"), QStringLiteral("Online"), &images.serverqueued,
            &images.menuqueued, QStringLiteral("Normal Server with a Max (Queued) Population") },
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.label);
        QList<FeedRealm> feed = fiveLoads();
        feed[0].servers[1].load = step.load;
        feed[0].servers[1].status = step.status;
        parse(feed);
        const QAction *item = eastern(*m_controller, QStringLiteral("Andorhal"));
        const QAction *favourite = topItem(*m_controller, 3);
        ASSERT_EQ(StatusMenu::titleOf(favourite), QStringLiteral("Andorhal"));
        EXPECT_EQ(imageOf(item), step.menuImage->cacheKey());
        EXPECT_EQ(item->toolTip(), step.tooltip);
        EXPECT_EQ(imageOf(favourite), step.menuImage->cacheKey());
        EXPECT_EQ(favourite->toolTip(), step.tooltip);
        EXPECT_EQ(statusImageOf(*m_controller), step.statusImage->cacheKey());
    }
    // A change of another server leaves the status item alone.
    QList<FeedRealm> feed = fiveLoads();
    feed[0].servers[1].load = QStringLiteral("Full");
    feed[0].servers[2].load = QStringLiteral("Low");
    parse(feed);
    EXPECT_EQ(statusImageOf(*m_controller), images.serverqueued.cacheKey());
}

TEST_F(MenuTest, DefaultServerInAGroupWithoutAnItemStillSetsTheStatusImage)
{
    // Azralon is missing from the first build, so the header starts as its bare name.
    setStored(QStringLiteral("defaultServer"), QStringLiteral("Azralon"));
    setStored(QStringLiteral("favorites"), QStringList { QStringLiteral("Azralon") });
    parse(fiveLoads());
    const QStringList built = labels();

    // A group the first build did not have: its server gets a record but no item.
    QList<FeedRealm> feed = fiveLoads();
    feed.append(
        { QStringLiteral("brazil"), { { QStringLiteral("Azralon"), QStringLiteral("PVP"), QStringLiteral("Low") } } });
    parse(feed);
    EXPECT_EQ(labels().mid(1), built.mid(1));
    // The bare name stays and the down image shows even though Azralon now appears as Low. Only a
    // later load change, here to High, moves the status image.
    EXPECT_EQ(labels().value(0), QStringLiteral("Azralon"));
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverdown.cacheKey());

    feed.last().servers[0].load = QStringLiteral("High");
    parse(feed);
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverhigh.cacheKey());
    EXPECT_EQ(labels().mid(1), built.mid(1)) << "no item and no favourite item appear";
}

TEST_F(MenuTest, FavouritesAndDefaultSurviveARestart)
{
    setStored(QStringLiteral("favorites"), QStringList {});
    parse(fiveLoads());
    // Arygos is chosen, then Area 52, and then Area 52's favourite item is triggered to make it
    // the default.
    m_controller->statusMenu().serverSelected(eastern(*m_controller, QStringLiteral("Arygos")));
    m_controller->statusMenu().serverSelected(eastern(*m_controller, QStringLiteral("Area 52")));
    StatusMenu::itemWithTitle(m_controller->statusMenu().menu(), QStringLiteral("Area 52"))->trigger();

    // What a new process would read: the file on disk, not this process's copy of it.
    UserDefaults onDisk(UserDefaults::standardFilePath());
    EXPECT_EQ(onDisk.object(QStringLiteral("defaultServer")).toString(), QStringLiteral("Area 52"));
    EXPECT_EQ(onDisk.object(QStringLiteral("favorites")).toStringList(),
        (QStringList { QStringLiteral("Arygos"), QStringLiteral("Area 52") }));

    restart();
    UserDefaults::standard().reload();
    parse(fiveLoads());
    // The first build shows the favourites in reverse feed order.
    EXPECT_EQ(labels().mid(0, 6),
        (QStringList { QStringLiteral("Area 52  "), QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM"),
            QStringLiteral("-"), QStringLiteral("Area 52"), QStringLiteral("Arygos"), QStringLiteral("-") }));
    EXPECT_EQ(statusImageOf(*m_controller), MenuImages::shared().serverqueued.cacheKey());
}

// Values another version or a hand edit left behind are read as absent but never lost.
TEST_F(MenuTest, StoredValuesOfAnotherKindAreKeptAside)
{
    // Any leftovers under the aside keys are cleared first, so the checks below see only what this
    // run moved there.
    const QString defaultAside = QStringLiteral("defaultServer.unreadable");
    const QString favoritesAside = QStringLiteral("favorites.unreadable");
    UserDefaults::standard().remove(defaultAside);
    UserDefaults::standard().remove(favoritesAside);
    // An integer default and a favourites value that is a bare string are both the wrong kind.
    // They are moved to the ".unreadable" keys, and the defaults are built as on a first launch.
    setStored(QStringLiteral("defaultServer"), 42);
    setStored(QStringLiteral("favorites"), QStringLiteral("Arygos"));
    parse(fiveLoads());

    EXPECT_EQ(labels().mid(0, 5),
        (QStringList { QStringLiteral("Argent Dawn  "), QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM"),
            QStringLiteral("-"), QStringLiteral("Argent Dawn"), QStringLiteral("-") }));
    EXPECT_EQ(stored(QStringLiteral("defaultServer")), QVariant(QStringLiteral("Argent Dawn")));
    EXPECT_EQ(stored(QStringLiteral("favorites")).toStringList(), QStringList { QStringLiteral("Argent Dawn") });
    EXPECT_EQ(stored(defaultAside).toInt(), 42);
    EXPECT_EQ(stored(favoritesAside), QVariant(QStringLiteral("Arygos")));
    // Removes the aside keys so later tests start without them.
    UserDefaults::standard().remove(defaultAside);
    UserDefaults::standard().remove(favoritesAside);
}

TEST_F(MenuTest, FavouriteEntriesOfAnotherKindStayInTheList)
{
    // The list mixes strings with an integer and a map. Only the two strings become items, and the
    // other entries keep their places when favourites are added or removed.
    const QVariantMap odd { { QStringLiteral("name"), QStringLiteral("Aegwynn") } };
    setStored(
        QStringLiteral("favorites"), QVariantList { QStringLiteral("Arygos"), 7, odd, QStringLiteral("Andorhal") });
    parse(fiveLoads());
    EXPECT_EQ(labels().mid(3, 3),
        (QStringList { QStringLiteral("Arygos"), QStringLiteral("Andorhal"), QStringLiteral("-") }));

    // Adding Auchindoun appends it, and removing Arygos takes out its string, leaving 7, the map,
    // Andorhal and Auchindoun.
    m_controller->statusMenu().serverSelected(eastern(*m_controller, QStringLiteral("Auchindoun")));
    m_controller->statusMenu().serverSelected(eastern(*m_controller, QStringLiteral("Arygos")));
    const QVariantList favourites = stored(QStringLiteral("favorites")).toList();
    ASSERT_EQ(favourites.size(), 4);
    EXPECT_EQ(favourites.at(0).toInt(), 7);
    EXPECT_EQ(favourites.at(1).toMap(), odd);
    EXPECT_EQ(favourites.at(2), QVariant(QStringLiteral("Andorhal")));
    EXPECT_EQ(favourites.at(3), QVariant(QStringLiteral("Auchindoun")));
}
