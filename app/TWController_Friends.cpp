// The friends section of the status menu (below the second spacer, closed by its own separator)
// and the "Currently Playing As..." submenu.

#include "app/TWController.h"

#include "app/MenuImages.h"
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

// Any item given the friend id property by menuAddFriend counts, even when the id is empty,
// because an empty string still makes a valid property.
bool isFriendItem(const QAction *item)
{
    return item->property(kFriendIdProperty).isValid();
}

} // namespace

void TWController::setFriendsController(TWFriendsController *friends)
{
    // The closures below test m_friends on every call, so after a null controller they do nothing
    // rather than reach a stale one.
    m_friends = friends;
    if (!friends)
        return;
    friends->setOwner(this);
    friends->setPlayingNotifier(
        [this](const QString &name, const QString &character) { growlFriendPlaying(name, character); });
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

TWFriendsController *TWController::friendsController() const
{
    return m_friends;
}

QString TWController::menuStringForPerson(const QVariantMap &entry) const
{
    return friendItemTitle(entry);
}

QIcon TWController::menuSetImageForStatus(int status)
{
    const MenuImages &images = MenuImages::shared();
    // SignedIn gets the not-playing image, Playing the playing image, and every other status,
    // unknown ones included, the offline image.
    switch (status) {
    case SignedIn:
        return images.notPlaying;
    case Playing:
        return images.playing;
    default:
        return images.offline;
    }
}

QString TWController::menuSetTooltipForFriend(int status)
{
    switch (status) {
    case SignedIn:
        return QStringLiteral("Not Playing");
    case Playing:
        return QStringLiteral("Playing");
    default:
        return QStringLiteral("Unknown");
    }
}

void TWController::menuAddFriend(const QVariantMap &entry)
{
    if (!m_menu)
        return;
    // The first friend item on a first run also inserts the separator that closes the friends
    // section, just below the second spacer.
    if (m_firstFriend) {
        // The menu is still being built; updateFriendsMenu adds the items once it is complete.
        if (!m_firstRun)
            return;
        m_firstFriend = false;
        m_menu->insertSeparator(m_menu->actions().value(indexOfSecondSpacer() + 1));
    }
    auto *item = new QAction(m_menu.get());
    item->setProperty(kFriendIdProperty, entry.value(kId).toString());
    setTitle(item, menuStringForPerson(entry));
    const int status = statusValue(entry.value(kStatus));
    item->setIcon(menuSetImageForStatus(status));
    item->setToolTip(menuSetTooltipForFriend(status));
    // Each item goes right after the second spacer, so the newest friend sits at the top of the
    // section; value() gives null past the end, and the item is then appended.
    m_menu->insertAction(m_menu->actions().value(indexOfSecondSpacer() + 1), item);
}

QAction *TWController::findFriendItem(const QVariantMap &entry, const QString &title) const
{
    const QString id = entry.value(kId).toString();
    const QList<QAction *> items = m_menu ? m_menu->actions() : QList<QAction *>();
    // Starts at 3 to pass the default server, the "Updated" line and the first separator.
    for (qsizetype i = 3; i < items.size(); ++i) {
        QAction *item = items.at(i);
        // Both the id and the title must match, so two entries with one id but different titles
        // are told apart.
        if (isFriendItem(item) && item->property(kFriendIdProperty).toString() == id && titleOf(item) == title)
            return item;
    }
    return nullptr;
}

void TWController::menuRemoveFriend(const QVariantMap &entry)
{
    if (QAction *item = findFriendItem(entry, menuStringForPerson(entry))) {
        m_menu->removeAction(item);
        item->deleteLater();
    }
}

void TWController::menuUpdateFriend(const QVariantMap &entry, const QString &oldTitle)
{
    // Looked up by the old title, since the new entry may already carry a changed name.
    QAction *item = findFriendItem(entry, oldTitle);
    if (!item)
        return;
    setTitle(item, menuStringForPerson(entry));
    const int status = statusValue(entry.value(kStatus));
    item->setToolTip(menuSetTooltipForFriend(status));
    item->setIcon(menuSetImageForStatus(status));
}

QList<QAction *> TWController::friendItems() const
{
    QList<QAction *> out;
    if (!m_menu)
        return out;
    const QList<QAction *> items = m_menu->actions();
    // Friend items are gathered in menu order from the whole top-level menu, not just the friends
    // section.
    for (QAction *item : items) {
        if (isFriendItem(item))
            out.append(item);
    }
    return out;
}

void TWController::addCurrentlyCharacter(const QString &title, quint64 record)
{
    QMenu *submenu = getCurrentlySubmenu();
    if (!submenu)
        return;
    // The submenu owns the item, and its record key is kept as a property because two characters
    // may share a title.
    auto *item = new QAction(submenu);
    setTitle(item, title);
    item->setProperty(kCharacterRecordProperty, record);
    item->setCheckable(true);
    QObject::connect(item, &QAction::triggered, this, [this, item] { sendCurrentCharacter(item); });
    submenu->addAction(item);
}

void TWController::removeCurrentlyCharacter(quint64 record)
{
    QMenu *submenu = getCurrentlySubmenu();
    if (!submenu)
        return;
    const QList<QAction *> items = submenu->actions();
    for (QAction *item : items) {
        // Every item with this record goes, not only the first.
        if (item->property(kCharacterRecordProperty).toULongLong() == record) {
            submenu->removeAction(item);
            item->deleteLater();
        }
    }
}

void TWController::updateCurrentlyCharacter(const QString &newTitle, quint64 record)
{
    // The replacement is added at the end of the submenu, unchecked, so a renamed character loses
    // its place and its check mark.
    removeCurrentlyCharacter(record);
    addCurrentlyCharacter(newTitle, record);
}

void TWController::sendCurrentCharacter(QAction *item)
{
    // Unchecking every sibling by hand keeps at most one character checked.
    if (QMenu *submenu = qobject_cast<QMenu *>(item->parent())) {
        const QList<QAction *> items = submenu->actions();
        for (QAction *other : items)
            other->setChecked(false);
    }
    item->setChecked(true);
    if (m_friends)
        m_friends->sendCurrentCharacter(titleOf(item));
}

void TWController::fillCurrentlySubmenu(QMenu *)
{
    // Characters that arrived before the submenu existed (a sign-in at start-up answers before the
    // first build) get their items now.
    if (!m_friends)
        return;
    const QStringList &titles = m_friends->characterTitles();
    const QList<quint64> &keys = m_friends->characterKeys();
    // Titles and keys are paired by index, and any entries past the shorter list get no item.
    for (qsizetype i = 0; i < titles.size() && i < keys.size(); ++i)
        addCurrentlyCharacter(titles.at(i), keys.at(i));
}
