/*
 * Tests for the friends section and the "Currently Playing As..." submenu of the status menu. Each
 * test drives a TWFriendsController with friend status records and character records, then checks
 * the menu labels. The fixture connects the friends controller to a keychain, a fake alert
 * presenter and the sign-in fields. It hands the friends controller to the menu controller in
 * SetUp and detaches it in TearDown. section() cuts the friend items out of the full label list,
 * and submenuTitles reads the submenu.
 */
#include "tests/menu/MenuTestSupport.h"

#include "app/MenuImages.h"
#include "app/friends/FriendsCredentials.h"
#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendRecords.h"
#include "platform/FriendsKeychain.h"
#include "platform/UserDefaults.h"
#include "tests/fakes/FakeAlertPresenter.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>

using namespace FriendRecords;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds one friend record keyed by id. Tests that reuse an id update that friend rather than add
// one; children are always an empty list.
QVariantMap person(const QString &id, const QString &name, const QVariant &status, const QVariant &currentChar = {})
{
    return { { kId, id }, { kName, name }, { kStatus, status }, { kCurrentChar, currentChar },
        { kChildren, QVariantList() } };
}

// One realm group holding two servers, enough for parse() to build the full menu with both
// spacers.
const QList<FeedRealm> kFeed { { u"pacific time"_s, { { u"Argent Dawn"_s }, { u"Kaldun"_s } } } };

class FriendsMenuTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // Clears the stored show-offline switch so each test starts with its default, under which
        // status-0 friends stay out of the section.
        UserDefaults::standard().remove(TWFriendsController::kShowOfflineUsersKey);
        // Requests go nowhere: a closed port, answered as a fault the fake alert takes.
        UserDefaults::standard().setObject(u"ServerURL"_s, u"http://127.0.0.1:9"_s);
        m_friends = std::make_unique<TWFriendsController>(UserDefaults::standard(), &m_keychain, nullptr);
        m_friends->setAlertPresenter(&m_alerts);
        m_controller->setAlertPresenter(&m_alerts);
        m_user.setText(u"orvyn"_s);
        m_password.setText(u"secret"_s);
        m_friends->credentials()->setSignInFields(&m_user, &m_password);
        // Given last, once its alerts and sign-in fields are wired, so the menu controller sees a
        // fully set-up friends controller.
        m_controller->setFriendsController(m_friends.get());
    }
    void TearDown() override
    {
        // Detached before the base teardown and before m_friends is destroyed, so the menu
        // controller never holds a pointer to a freed controller.
        m_controller->setFriendsController(nullptr);
        MenuTest::TearDown();
        m_friends.reset();
    }

    // The titles of the section: the items between the second spacer and the section's separator.
    QStringList section() const
    {
        const QStringList all = labels();
        // Example: with the second spacer at index 6, start is 7 and end is the first "-" at or
        // after 7. If none is found, end is -1, the length is negative, and mid returns everything
        // from start onward.
        const qsizetype start = m_controller->statusMenu().indexOfSecondSpacer() + 1;
        const qsizetype end = all.indexOf(u"-"_s, start);
        return all.mid(start, end - start);
    }

    FakeAlertPresenter m_alerts;
    FriendsKeychain m_keychain { u"Tarnwick-menu-test"_s };
    QLineEdit m_user;
    QLineEdit m_password;
    std::unique_ptr<TWFriendsController> m_friends;
};

TEST_F(FriendsMenuTest, NewFriendsGoOnTopOfTheirOwnSectionUnderTheSecondSpacer)
{
    parse(kFeed);
    const QStringList before = labels();
    // Both friends have status 1, so both are shown.
    m_friends->setFriendStatus(QVariantList { person(u"1"_s, u"A"_s, 1), person(u"2"_s, u"B"_s, 1) });

    QStringList expected = before;
    const qsizetype at = m_controller->statusMenu().indexOfSecondSpacer() + 1;
    // The three inserts at one index land in reverse, so the list reads B, A, "-": B, listed after
    // A, ends on top.
    expected.insert(at, u"-"_s);
    expected.insert(at, u"A"_s);
    expected.insert(at, u"B"_s);
    EXPECT_EQ(labels(), expected);
    // The entry that followed the second spacer now sits just below the new separator.
    EXPECT_EQ(labels().mid(at + 3, 1), QStringList { u"Currently Playing As..."_s });

    // Removing the last item leaves the section's separator.
    m_friends->removeFriend(0);
    // Index 0 twice, because removing the first friend moves the second one to index 0.
    m_friends->removeFriend(0);
    QStringList emptied = before;
    emptied.insert(at, u"-"_s);
    EXPECT_EQ(labels(), emptied);
}

TEST_F(FriendsMenuTest, FriendsKnownBeforeTheFirstBuildAppearWhenItEnds)
{
    m_friends->setFriendStatus(QVariantList { person(u"1"_s, u"A"_s, 1), person(u"2"_s, u"B"_s, 2) });
    // No items exist before the menu is first built; the records wait until parse() runs.
    EXPECT_TRUE(m_controller->friendsSection().friendItems().isEmpty());
    parse(kFeed);
    // B (playing) sits above A (not playing), the same order the first test gives for two friends
    // in a row.
    EXPECT_EQ(section(), (QStringList { u"B"_s, u"A"_s }));
}

TEST_F(FriendsMenuTest, ItemTitleImageAndTooltipFollowTheStatus)
{
    parse(kFeed);
    const MenuImages &images = MenuImages::shared();
    const QString orvyn = u"Orvyn on Kaldun"_s;
    // The status may be an int or a string, and the character may be absent. Only status 1 drops
    // the character from the title, and status 7 falls back to the offline image with an "Unknown"
    // tooltip.
    const struct {
        QVariant status;
        QVariant currentChar;
        QString title;
        const QIcon *image;
        QString tooltip;
    } cases[] = {
        { 2, orvyn, u"Telsa as Orvyn on Kaldun"_s, &images.playing, u"Playing"_s },
        { u"2"_s, QVariant(), u"Telsa"_s, &images.playing, u"Playing"_s },
        { 1, orvyn, u"Telsa"_s, &images.notPlaying, u"Not Playing"_s },
        { 7, orvyn, u"Telsa as Orvyn on Kaldun"_s, &images.offline, u"Unknown"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString() + " " + c.status.toString().toStdString());
        // Every case reuses id 5, so the one item is updated in place; the ASSERT below checks
        // that no second item appears.
        m_friends->setFriendStatus(QVariantList { person(u"5"_s, u"Telsa"_s, c.status, c.currentChar) });
        ASSERT_EQ(m_controller->friendsSection().friendItems().size(), 1);
        const QAction *item = m_controller->friendsSection().friendItems().first();
        EXPECT_EQ(StatusMenu::titleOf(item), c.title);
        // Icons are compared by cache key, so the item must carry the shared MenuImages icon
        // itself.
        EXPECT_EQ(item->icon().cacheKey(), c.image->cacheKey());
        EXPECT_EQ(item->toolTip(), c.tooltip);
    }
}

TEST_F(FriendsMenuTest, FriendItemsAreNeverConfusedWithServersOrNamesakes)
{
    // A favourite server named like a friend, to check that items are matched by record id and not
    // by title.
    setStored(u"favorites"_s, QStringList { u"Kaldun"_s });
    parse(kFeed);
    m_friends->setFriendStatus(
        QVariantList { person(u"1"_s, u"Kaldun"_s, 1), person(u"2"_s, u"Telsa"_s, 1), person(u"3"_s, u"Telsa"_s, 1) });
    // Later friends sit higher: ids 3, 2, 1 from the top.
    ASSERT_EQ(section(), (QStringList { u"Telsa"_s, u"Telsa"_s, u"Kaldun"_s }));

    // The second Telsa starts playing: only her item changes.
    m_friends->setFriendStatus(QVariantList { person(u"3"_s, u"Telsa"_s, 2, u"Vey on Kaldun"_s) });
    EXPECT_EQ(section(), (QStringList { u"Telsa as Vey on Kaldun"_s, u"Telsa"_s, u"Kaldun"_s }));

    // The friend named like the favourite server signs out: the favourite stays.
    m_friends->setFriendStatus(QVariantList { person(u"1"_s, u"Kaldun"_s, 0) });
    EXPECT_EQ(section(), (QStringList { u"Telsa as Vey on Kaldun"_s, u"Telsa"_s }));
    EXPECT_EQ(labels().count(u"Kaldun"_s), 1) << "the favourite server's item";
}

TEST_F(FriendsMenuTest, ShowOfflineSwitchAddsAndRemovesExactlyTheOfflineFriends)
{
    parse(kFeed);
    m_friends->setFriendStatus(
        QVariantList { person(u"1"_s, u"A"_s, 0), person(u"2"_s, u"B"_s, 1), person(u"3"_s, u"C"_s, 0) });
    EXPECT_EQ(section(), QStringList { u"B"_s });
    // The stored flag and the update call are both made, so the controller sees the new value when
    // it rebuilds.
    setStored(TWFriendsController::kShowOfflineUsersKey, true);
    m_friends->updateForHidingOnline(true);
    // The offline friends are added above B, the later one (C) first.
    EXPECT_EQ(section(), (QStringList { u"C"_s, u"A"_s, u"B"_s }));
    setStored(TWFriendsController::kShowOfflineUsersKey, false);
    m_friends->updateForHidingOnline(false);
    EXPECT_EQ(section(), QStringList { u"B"_s });
}

TEST_F(FriendsMenuTest, SigningOutEmptiesTheSectionAndTheCharacters)
{
    parse(kFeed);
    // connect(nullptr) toggles: this first call signs in, and the second call below signs out.
    m_friends->connect(nullptr);
    ASSERT_TRUE(m_friends->connected());
    m_friends->setFriendStatus(QVariantList { person(u"1"_s, u"A"_s, 1) });
    m_friends->returnWithCharacters(QVariantList { characterRecord(u"Orvyn"_s, u"Kaldun"_s) });
    // The one character record gives the submenu exactly one item.
    EXPECT_EQ(m_controller->statusMenu().getCurrentlySubmenu()->actions().size(), 1);
    m_friends->connect(nullptr);
    EXPECT_TRUE(m_controller->friendsSection().friendItems().isEmpty());
    EXPECT_TRUE(m_controller->statusMenu().getCurrentlySubmenu()->actions().isEmpty());
}

// Returns every item's title in order and, when checked is given, also collects the titles of
// checked items.
QStringList submenuTitles(const QMenu *submenu, QStringList *checked = nullptr)
{
    QStringList titles;
    for (const QAction *item : submenu->actions()) {
        titles.append(StatusMenu::titleOf(item));
        if (checked && item->isChecked())
            checked->append(StatusMenu::titleOf(item));
    }
    return titles;
}

TEST_F(FriendsMenuTest, CharactersThatArriveBeforeTheSubmenuAppearInItAndOneIsMarked)
{
    m_friends->returnWithCharacters(
        QVariantList { characterRecord(u"Orvyn"_s, u"Kaldun"_s), characterRecord(u"Mira"_s, u"Stormhold"_s) });
    parse(kFeed);
    QMenu *submenu = m_controller->statusMenu().getCurrentlySubmenu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(submenuTitles(submenu), (QStringList { u"Orvyn on Kaldun"_s, u"Mira on Stormhold"_s }));

    submenu->actions().at(0)->trigger();
    // Marking the second item unmarks the first, so at most one character is checked.
    submenu->actions().at(1)->trigger();
    QStringList checked;
    submenuTitles(submenu, &checked);
    EXPECT_EQ(checked, QStringList { u"Mira on Stormhold"_s });

    // A rename moves the item to the end, unmarked.
    m_friends->setCharacterValue(1, kName, u"Mirae"_s);
    // Delivers pending deferred deletions so any item queued with deleteLater is gone before the
    // submenu is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checked.clear();
    EXPECT_EQ(submenuTitles(submenu, &checked), (QStringList { u"Orvyn on Kaldun"_s, u"Mirae on Stormhold"_s }));
    EXPECT_TRUE(checked.isEmpty());
    m_friends->setCharacterValue(0, kServer, u"Vey"_s);
    EXPECT_EQ(submenuTitles(submenu), (QStringList { u"Mirae on Stormhold"_s, u"Orvyn on Vey"_s }));
}

TEST_F(FriendsMenuTest, TwoCharactersWithOneTitleKeepAnItemEach)
{
    parse(kFeed);
    // Two identical records must still get separate items.
    m_friends->returnWithCharacters(QVariantList { characterRecord(u"Orvyn"_s, u"Kaldun"_s),
        characterRecord(u"Orvyn"_s, u"Kaldun"_s), characterRecord(u"Mira"_s, u"Stormhold"_s) });
    QMenu *submenu = m_controller->statusMenu().getCurrentlySubmenu();
    ASSERT_TRUE(submenu);
    const auto titles = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return submenuTitles(submenu);
    };
    EXPECT_EQ(titles(), (QStringList { u"Orvyn on Kaldun"_s, u"Orvyn on Kaldun"_s, u"Mira on Stormhold"_s }));

    // Editing one record renames its item only; removing the other removes only its own.
    m_friends->setCharacterValue(1, kName, u"Orvine"_s);
    EXPECT_EQ(titles(), (QStringList { u"Orvyn on Kaldun"_s, u"Mira on Stormhold"_s, u"Orvine on Kaldun"_s }));
    m_friends->insertObjectInCharacters(characterRecord(u"Mira"_s, u"Stormhold"_s), 3);
    // Records go Orvyn, Orvine, Mira, Mira and then Orvyn, Orvine, Mira(new): the old Mira item
    // goes, and the new one stays last.
    m_friends->removeObjectFromCharactersAtIndex(2);
    EXPECT_EQ(titles(), (QStringList { u"Orvyn on Kaldun"_s, u"Orvine on Kaldun"_s, u"Mira on Stormhold"_s }));
    // Removes the untouched Orvyn, leaving Orvine's item as it was.
    m_friends->removeObjectFromCharactersAtIndex(0);
    EXPECT_EQ(titles(), (QStringList { u"Orvine on Kaldun"_s, u"Mira on Stormhold"_s }));
}

} // namespace
