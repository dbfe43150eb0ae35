/*
 * Builds and maintains the tray's status menu out of QActions: a header with the default server
 * and the update time, a "Currently Playing As..." submenu followed by one submenu per realm
 * holding its server items, then fixed commands. Items are found again by their displayed title,
 * so setTitle and titleOf escape and unescape Qt's ampersand mnemonic marker on every write and
 * read. The flags m_firstRun, m_firstFriend and m_currentlyPlaying decide whether the next call
 * appends new items or rewrites existing ones, and removeAllItems resets them before a rebuild.
 * addServer and editServer act inside the group named by m_currentRealm, so that must name a group
 * already added by addRealm.
 */
#include "app/TWController.h"

#include "app/MenuImages.h"
#include "app/PlainToolTip.h"
#include "core/StatusVocabulary.h"
#include "protocol/FeedDate.h"

#include <QAction>
#include <QMenu>

namespace {
const QString kCurrentlyPlaying = QStringLiteral("Currently Playing As...");
} // namespace

QString TWController::titleOf(const QAction *item)
{
    // Undoes setTitle's escaping: "Bob && Co" reads back as "Bob & Co", so titles compare equal to
    // the names they were set from.
    QString title = item->text();
    // Looked up for every server of every refresh; most titles have no "&" to undo.
    if (title.contains(QLatin1Char('&')))
        title.replace(QLatin1String("&&"), QLatin1String("&"));
    return title;
}

void TWController::setTitle(QAction *item, const QString &title)
{
    QString text = title;
    // Qt takes a single & as a mnemonic marker, so each literal & is doubled; "A&B" becomes
    // "A&&B".
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    item->setText(text);
}

QAction *TWController::itemWithTitle(const QMenu *menu, const QString &title)
{
    if (!menu)
        return nullptr;
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        // Separators are skipped and the first match wins, so duplicate titles resolve to the
        // earliest item.
        if (!item->isSeparator() && titleOf(item) == title)
            return item;
    }
    return nullptr;
}

void TWController::emptyMenu(QMenu *menu)
{
    const QList<QAction *> items = menu->actions();
    // Walks from the last item backwards and empties each submenu before its own item is removed,
    // so nested menus are torn down bottom-up.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QAction *item = *it;
        QMenu *submenu = item->menu();
        if (submenu)
            emptyMenu(submenu);
        menu->removeAction(item);
        // An item may be removed from within its own triggered handler; delete it afterwards.
        if (submenu)
            submenu->deleteLater();
        else if (item->parent() == menu)
            item->deleteLater();
    }
}

void TWController::removeAllItems(QMenu *menu)
{
    if (!menu)
        return;
    emptyMenu(menu);
    // With m_firstRun false, the next updateDate appends a new date item instead of rewriting item
    // 1.
    m_firstRun = false;
    m_firstFriend = true;
    m_currentlyPlaying = false;
    // friendsConnect is called only when both callbacks are set and friendsConnected answers true.
    if (friendsConnected && friendsConnected() && friendsConnect)
        friendsConnect();
}

QAction *TWController::addDisabledItem(const QString &title)
{
    QAction *item = m_menu->addAction(QString());
    setTitle(item, title);
    item->setEnabled(false);
    return item;
}

void TWController::addHeader()
{
    // Layout that updateDate and indexOfSecondSpacer rely on: item 0 is the default server, item 1
    // the date, items 2 and 3 separators.
    addDisabledItem(defaultServer());
    updateDate();
    m_menu->addSeparator();
    m_menu->addSeparator();
}

void TWController::updateDate()
{
    // While fetches fail the title says since when, for panels that show no tooltips.
    const QString title = updatedTitle() + m_trayStatus.updatedSuffix();
    if (!m_firstRun) {
        addDisabledItem(title);
        return;
    }
    const QList<QAction *> items = m_menu->actions();
    // Item 1 is the date item from addHeader; with fewer than two items nothing is rewritten.
    if (items.size() > 1)
        setTitle(items.at(1), title);
}

void TWController::createCurrentlyMenu()
{
    auto *submenu = new QMenu(m_menu.get());
    submenu->setToolTipsVisible(true);
    QAction *item = m_menu->addMenu(submenu);
    setTitle(item, kCurrentlyPlaying);
    // The submenu title is taken from the escaped item text so both show the same string.
    submenu->setTitle(item->text());
    fillCurrentlySubmenu(submenu);
}

QMenu *TWController::getCurrentlySubmenu() const
{
    QAction *item = itemWithTitle(m_menu.get(), kCurrentlyPlaying);
    return item ? item->menu() : nullptr;
}

void TWController::addRealm(const QString &groupName)
{
    // The first realm added after a reset also creates the Currently Playing submenu, which
    // therefore sits above every realm group added after it.
    if (!m_currentlyPlaying) {
        m_currentlyPlaying = true;
        createCurrentlyMenu();
    }
    auto *submenu = new QMenu(m_menu.get());
    submenu->setToolTipsVisible(true);
    QAction *item = m_menu->addMenu(submenu);
    setTitle(item, groupName);
    submenu->setTitle(item->text());
}

void TWController::addServer(const QString &serverName, bool online, const QString &loadText, const QString &typeText)
{
    QAction *group = itemWithTitle(m_menu.get(), m_currentRealm);
    QMenu *submenu = group ? group->menu() : nullptr;
    // A server whose current realm group is not found is dropped without any item.
    if (!submenu)
        return;
    QAction *item = submenu->addAction(QString());
    setTitle(item, serverName);
    connect(item, &QAction::triggered, this, [this, item] { serverSelected(item); });
    const MenuImages &images = MenuImages::shared();
    // Offline servers get the down image whatever their load; online ones get an image chosen by
    // the load code.
    item->setIcon(online ? images.menuImage(StatusVocabulary::intForLoad(loadText)) : images.menudown);
    item->setEnabled(true);
    item->setToolTip(plainToolTip(StatusVocabulary::serverDescription(typeText, loadText)));

    if (serverName == defaultServer())
        setAsDefault(item);
    if (isFavorite(serverName))
        menuAddFavorite(item);
}

void TWController::editServer(const QString &serverName, Load::Code load, const QString &typeText)
{
    QAction *group = itemWithTitle(m_menu.get(), m_currentRealm);
    QAction *item = group ? itemWithTitle(group->menu(), serverName) : nullptr;
    if (item) {
        item->setIcon(MenuImages::shared().menuImage(load));
        item->setToolTip(
            plainToolTip(StatusVocabulary::serverDescription(typeText, StatusVocabulary::stringForLoad(load))));
        if (isFavorite(serverName))
            updateFavorite(item);
    }
    // The default server's state is updated even when its item is not found in the current realm.
    if (serverName == defaultServer())
        updateDefault(load);
}

void TWController::finishMenu()
{
    m_menu->addSeparator();
    addCommand(QStringLiteral("Launch World of Warcraft"), &TWController::launchWoW);
    addCommand(QStringLiteral("World of Warcraft Website"), &TWController::wowdc);
    m_menu->addSeparator();
    QAction *preferences = m_menu->addAction(QStringLiteral("Preferences..."));
    connect(preferences, &QAction::triggered, this, [this] {
        if (showPreferencesPanel)
            showPreferencesPanel();
    });
    QAction *friends = m_menu->addAction(QStringLiteral("Friends..."));
    connect(friends, &QAction::triggered, this, [this] {
        if (showFriendsPanel)
            showFriendsPanel();
    });
    m_menu->addSeparator();
    addCommand(QStringLiteral("Refresh"), &TWController::recieveListAndParse);
    addCommand(QStringLiteral("Ferrowind Software"), &TWController::fws);
    addCommand(QStringLiteral("Ferrowind Blog"), &TWController::fwb);
    m_menu->addSeparator();
    addCommand(QStringLiteral("Quit"), &TWController::quit);
}

QAction *TWController::addCommand(const QString &title, void (TWController::*action)(QObject *))
{
    QAction *item = m_menu->addAction(title);
    // The member function receives the triggering item as its sender argument.
    connect(item, &QAction::triggered, this, [this, item, action] { (this->*action)(item); });
    return item;
}

qsizetype TWController::indexOfSecondSpacer() const
{
    if (!m_menu)
        return 0;
    const QList<QAction *> items = m_menu->actions();
    // Starting at index 3 skips the first separator at index 2; 0 is returned when there is no
    // menu or no later separator.
    for (qsizetype i = 3; i < items.size(); ++i) {
        if (items.at(i)->isSeparator())
            return i;
    }
    return 0;
}
