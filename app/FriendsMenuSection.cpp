/*
 * Keeps the friend entries of the status menu and the "currently playing as" submenu in step with
 * a friends controller. StatusMenu signals drive m_firstFriend: buildStarted and emptied set it,
 * and the first friend item inserted during a first run clears it and adds the section separator.
 * When a build ends and no friend was added, the controller is asked to add its items. Three
 * std::function hooks set in setFriendsController reach the controller, each re-reading the
 * QPointer, so a destroyed controller is ignored. Friend items carry the friend id and character
 * items a record key, so lookups do not rely on titles alone.
 */
#include "app/FriendsMenuSection.h"

#include "app/MenuImages.h"
#include "app/RuleAlerts.h"
#include "app/StatusMenu.h"
#include "app/friends/TWFriendsController.h"
#include "core/friends/FriendRecords.h"

#include <QAction>
#include <QMenu>

using namespace FriendRecords;

namespace {

// Friend items carry their role and the friend's "id", so a server or a second friend of the same
// name is never taken for them.
const char *const kFriendIdProperty = "tarnwickFriendId";
// Character items carry the key of their record: two records may share a title.
const char *const kCharacterRecordProperty = "tarnwickCharacterRecord";

// Any value set on the property counts, so an item tagged with an empty id is still a friend item.
bool isFriendItem(const QAction *item)
{
    return item->property(kFriendIdProperty).isValid();
}

} // namespace

FriendsMenuSection::FriendsMenuSection(StatusMenu &menu, RuleAlerts &alerts, QObject *parent)
    : QObject(parent)
    , m_menu(menu)
    , m_alerts(alerts)
{
    // Set at the start of every build so the next first friend inserts the separator again.
    QObject::connect(&m_menu, &StatusMenu::buildStarted, this, [this] { m_firstFriend = true; });
    QObject::connect(&m_menu, &StatusMenu::menuBuilt, this, &FriendsMenuSection::menuBuilt);
    QObject::connect(&m_menu, &StatusMenu::emptied, this, &FriendsMenuSection::menuEmptied);
    QObject::connect(&m_menu, &StatusMenu::currentlySubmenuCreated, this, &FriendsMenuSection::fillCurrentlySubmenu);
}

void FriendsMenuSection::menuBuilt()
{
    // Skipped when a friend was already added during this build, which clears the flag.
    if (m_firstFriend && updateFriendsMenu)
        updateFriendsMenu();
}

void FriendsMenuSection::menuEmptied()
{
    m_firstFriend = true;
    // Each hook is tested before it is called, so an unset hook is passed over.
    if (friendsConnected && friendsConnected() && friendsConnect)
        friendsConnect();
}

void FriendsMenuSection::gameLaunched()
{
    if (m_friends)
        m_friends->gameLaunched();
}

void FriendsMenuSection::setFriendsController(TWFriendsController *friends)
{
    m_friends = friends;
    // A null controller only clears m_friends; the hooks stay in place but then find no controller
    // and do nothing.
    if (!friends)
        return;
    friends->setOwner(this);
    friends->setPlayingNotifier(
        [this](const QString &name, const QString &character) { m_alerts.growlFriendPlaying(name, character); });
    // The lambdas read m_friends at call time rather than capturing the pointer, so they follow
    // later changes and the QPointer's nulling.
    friendsConnected = [this] { return m_friends && m_friends->connected(); };
    friendsConnect = [this] {
        if (m_friends)
            m_friends->connect(nullptr);
    };
    updateFriendsMenu = [this] {
        if (m_friends)
            m_friends->updateFriendsMenu();
    };
}

TWFriendsController *FriendsMenuSection::friendsController() const
{
    return m_friends;
}

QString FriendsMenuSection::menuStringForPerson(const QVariantMap &entry) const
{
    return friendItemTitle(entry);
}

QIcon FriendsMenuSection::menuSetImageForStatus(int status)
{
    const MenuImages &images = MenuImages::shared();
    switch (status) {
    // Only SignedIn and Playing have their own icon; every other value shows as offline.
    case SignedIn:
        return images.notPlaying;
    case Playing:
        return images.playing;
    default:
        return images.offline;
    }
}

QString FriendsMenuSection::menuSetTooltipForFriend(int status)
{
    switch (status) {
    case SignedIn:
        return tr("Not Playing");
    case Playing:
        return tr("Playing");
    default:
        return tr("Unknown");
    }
}

void FriendsMenuSection::menuAddFriend(const QVariantMap &entry)
{
    if (!m_menu.menu())
        return;
    if (m_firstFriend) {
        // The menu is still being built; updateFriendsMenu adds the items once it is complete.
        if (!m_menu.firstRun())
            return;
        m_firstFriend = false;
        // actions().value() gives nullptr past the end, and inserting before nullptr appends, so
        // this also works when the spacer is the last action.
        m_menu.menu()->insertSeparator(m_menu.menu()->actions().value(m_menu.indexOfSecondSpacer() + 1));
    }
    auto *item = new QAction(m_menu.menu());
    item->setProperty(kFriendIdProperty, entry.value(kId).toString());
    StatusMenu::setTitle(item, menuStringForPerson(entry));
    const int status = statusValue(entry.value(kStatus));
    item->setIcon(menuSetImageForStatus(status));
    item->setToolTip(menuSetTooltipForFriend(status));
    // Each item goes right after the second spacer, above those added before it. With the spacer
    // at 4: the separator lands at 5, A goes to 5 (separator 6), then B goes to 5 (A 6, separator
    // 7).
    m_menu.menu()->insertAction(m_menu.menu()->actions().value(m_menu.indexOfSecondSpacer() + 1), item);
}

QAction *FriendsMenuSection::findFriendItem(const QVariantMap &entry, const QString &title) const
{
    const QString id = entry.value(kId).toString();
    const QList<QAction *> items = m_menu.menu() ? m_menu.menu()->actions() : QList<QAction *>();
    // The scan starts at index 3, so the first three actions are never matched. Both the id and
    // the title must match, so a renamed friend is found only by its old title, as
    // menuUpdateFriend passes it.
    for (qsizetype i = 3; i < items.size(); ++i) {
        QAction *item = items.at(i);
        if (isFriendItem(item) && item->property(kFriendIdProperty).toString() == id
            && StatusMenu::titleOf(item) == title)
            return item;
    }
    return nullptr;
}

void FriendsMenuSection::menuRemoveFriend(const QVariantMap &entry)
{
    // The title is computed from the current entry; if the menu shows a different title for that
    // id, nothing is removed.
    if (QAction *item = findFriendItem(entry, menuStringForPerson(entry))) {
        m_menu.menu()->removeAction(item);
        item->deleteLater();
    }
}

void FriendsMenuSection::menuUpdateFriend(const QVariantMap &entry, const QString &oldTitle)
{
    QAction *item = findFriendItem(entry, oldTitle);
    if (!item)
        return;
    StatusMenu::setTitle(item, menuStringForPerson(entry));
    const int status = statusValue(entry.value(kStatus));
    item->setToolTip(menuSetTooltipForFriend(status));
    item->setIcon(menuSetImageForStatus(status));
}

QList<QAction *> FriendsMenuSection::friendItems() const
{
    // Without a menu the result is an empty list.
    QList<QAction *> out;
    if (!m_menu.menu())
        return out;
    const QList<QAction *> items = m_menu.menu()->actions();
    for (QAction *item : items) {
        if (isFriendItem(item))
            out.append(item);
    }
    return out;
}

void FriendsMenuSection::addCurrentlyCharacter(const QString &title, quint64 record)
{
    QMenu *submenu = m_menu.getCurrentlySubmenu();
    if (!submenu)
        return;
    auto *item = new QAction(submenu);
    StatusMenu::setTitle(item, title);
    // An item without this property reads as 0 through toULongLong in removeCurrentlyCharacter.
    item->setProperty(kCharacterRecordProperty, record);
    item->setCheckable(true);
    // The connection is tied to the item, so it goes away when the item is deleted.
    QObject::connect(item, &QAction::triggered, this, [this, item] { sendCurrentCharacter(item); });
    submenu->addAction(item);
}

void FriendsMenuSection::removeCurrentlyCharacter(quint64 record)
{
    QMenu *submenu = m_menu.getCurrentlySubmenu();
    if (!submenu)
        return;
    const QList<QAction *> items = submenu->actions();
    for (QAction *item : items) {
        // Every item with the record is removed, not only the first.
        if (item->property(kCharacterRecordProperty).toULongLong() == record) {
            submenu->removeAction(item);
            item->deleteLater();
        }
    }
}

void FriendsMenuSection::updateCurrentlyCharacter(const QString &newTitle, quint64 record)
{
    // Removing then adding moves the character to the end of the submenu and leaves it unchecked.
    removeCurrentlyCharacter(record);
    addCurrentlyCharacter(newTitle, record);
}

void FriendsMenuSection::sendCurrentCharacter(QAction *item)
{
    // Unchecking every sibling first leaves exactly this item checked, like a radio group.
    if (QMenu *submenu = qobject_cast<QMenu *>(item->parent())) {
        const QList<QAction *> items = submenu->actions();
        for (QAction *other : items)
            other->setChecked(false);
    }
    item->setChecked(true);
    if (m_friends)
        m_friends->sendCurrentCharacter(StatusMenu::titleOf(item));
}

void FriendsMenuSection::fillCurrentlySubmenu(QMenu *)
{
    // Characters that arrived before the submenu existed (a sign-in at start-up answers before the
    // first build) get their items now.
    if (!m_friends)
        return;
    const QStringList &titles = m_friends->characterTitles();
    const QList<quint64> &keys = m_friends->characterKeys();
    // Titles and keys are paired by index up to the shorter list: 3 titles and 2 keys add 2 items.
    for (qsizetype i = 0; i < titles.size() && i < keys.size(); ++i)
        addCurrentlyCharacter(titles.at(i), keys.at(i));
}
