#include "app/StatusMenu.h"

#include "app/MenuCommands.h"
#include "app/MenuImages.h"
#include "app/PlainToolTip.h"
#include "core/Favorites.h"
#include "core/StatusVocabulary.h"
#include "platform/StatusNotifierHostWatch.h"
#include "platform/X11Windows.h"
#include "protocol/FeedDate.h"

#include <QAction>
#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <variant>

Q_LOGGING_CATEGORY(lcMenu, "tarnwick.menu")

namespace {
// A function, not a constant: the translation is installed after static initialisation.
QString currentlyPlayingTitle()
{
    return StatusMenu::tr("Currently Playing As...");
}

// The feed's own load words are shown in the user's language; any other text is the feed's data.
QString shownLoadText(const QString &loadText)
{
    const Load::Code code = StatusVocabulary::intForLoad(loadText);
    return StatusVocabulary::stringForLoad(code) == loadText ? StatusVocabulary::displayLoad(code) : loadText;
}
// Favourite items go right after the header's first separator.
constexpr qsizetype kFavoritePosition = 3;
} // namespace

StatusMenu::StatusMenu(MenuCommands &commands, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
{
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::createStatusItem()
{
    if (m_menu)
        return;
    m_menu = std::make_unique<QMenu>();
    m_menu->setTitle(QString());
    m_menu->setToolTipsVisible(true);
    m_menu->menuAction()->setShortcut({});
    m_statusImage = MenuImages::shared().serverdown;

    // Qt picks StatusNotifierItem or XEmbed once per run, when the first tray icon is made, from
    // whether a panel hosts status items at that moment; a panel that comes later (at login the
    // panel often starts after its applications) would never see an icon made before it. So on a
    // desktop session the icon waits for a panel: a StatusNotifierItem host, or on X11 an XEmbed
    // tray. Elsewhere (offscreen, no session bus) there is no panel to wait for.
    const QString platform = QGuiApplication::platformName();
    const bool desktop = platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!desktop || !bus.isConnected()) {
        makeStatusIcon();
        return;
    }
    m_hostWatch = new StatusNotifierHostWatch(bus, this);
    connect(m_hostWatch, &StatusNotifierHostWatch::hostAppeared, this, &StatusMenu::makeStatusIcon);
    connect(m_hostWatch, &StatusNotifierHostWatch::firstAnswer, this, [this](bool hostPresent) {
        if (hostPresent || m_menuItem)
            return;
        if (X11Windows::systemTrayPresent()) {
            makeStatusIcon();
            return;
        }
        qCInfo(lcMenu) << "no panel hosts status items yet; the status item appears when one does";
        if (!X11Windows::isX11())
            return;
        // An XEmbed tray announces itself only to windows that listen on the root window; a
        // second's look while nothing hosts the icon is cheaper than listening for the whole run.
        m_trayLook = new QTimer(this);
        m_trayLook->setInterval(1000);
        connect(m_trayLook, &QTimer::timeout, this, [this] {
            if (X11Windows::systemTrayPresent())
                makeStatusIcon();
        });
        m_trayLook->start();
    });
    m_hostWatch->start();
}

void StatusMenu::makeStatusIcon()
{
    if (m_menuItem || !m_menu)
        return;
    m_menuItem = new QSystemTrayIcon(this);
    m_menuItem->setIcon(m_statusImage);
    m_menuItem->setContextMenu(m_menu.get());
    // Trays that send a plain click (XEmbed hosts) open the menu too, as a status item does.
    connect(m_menuItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_menu && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    updateTrayToolTip();
    m_menuItem->show();
    qCInfo(lcMenu) << "status item made";
    // From here Qt itself registers the item again with every new StatusNotifierWatcher.
    if (m_hostWatch)
        m_hostWatch->deleteLater();
    m_hostWatch = nullptr;
    if (m_trayLook)
        m_trayLook->deleteLater();
    m_trayLook = nullptr;
}

// ---- a refresh's update ----

void StatusMenu::apply(const RefreshUpdate &update)
{
    if (!m_menu)
        return;
    m_building = update.building;
    for (const RefreshUpdate::Step &step : update.steps) {
        if (const auto *started = std::get_if<RefreshUpdate::FeedStarted>(&step)) {
            m_lastUpdate = started->updated;
            if (!m_building) {
                updateDate();
                continue;
            }
            if (!m_menu->actions().isEmpty())
                emptyMenu(m_menu.get());
            m_trayStatus.clearServers();
            m_firstRun = false;
            m_currentlyPlaying = false;
            emit buildStarted();
            addHeader();
        } else if (const auto *realm = std::get_if<RefreshUpdate::Realm>(&step)) {
            if (m_building)
                addRealm(realm->group);
            m_currentRealm = realm->group;
        } else if (const auto *added = std::get_if<RefreshUpdate::ServerAdded>(&step)) {
            m_trayStatus.noteServer(added->name,
                added->online ? StatusVocabulary::intForLoad(added->loadText) : Load::Down, added->typeText);
            addServer(added->name, added->online, added->loadText, added->typeText);
        } else if (const auto *changed = std::get_if<RefreshUpdate::ServerChanged>(&step)) {
            m_trayStatus.noteServer(changed->name, changed->load, changed->typeText);
            editServer(changed->name, changed->load, changed->typeText);
            emit loadChanged(changed->name, changed->previousLoad, changed->load);
        } else if (std::holds_alternative<RefreshUpdate::FeedEnded>(step) && m_building) {
            m_firstRun = true;
            finishMenu();
            qCInfo(lcMenu) << "menu built with" << m_menu->actions().size() << "items";
            emit menuBuilt();
        }
    }
}

void StatusMenu::noteRefreshEnded(bool feedRead)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (feedRead)
        m_trayStatus.fetchSucceeded(now);
    else
        m_trayStatus.fetchFailed(now);
    if (m_firstRun)
        updateDate();
    else
        showNotYetAvailable();
    updateTrayToolTip();
}

// ---- titles ----

QString StatusMenu::titleOf(const QAction *item)
{
    QString title = item->text();
    // Looked up for every server of every refresh; most titles have no "&" to undo.
    if (title.contains(QLatin1Char('&')))
        title.replace(QLatin1String("&&"), QLatin1String("&"));
    return title;
}

void StatusMenu::setTitle(QAction *item, const QString &title)
{
    QString text = title;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    item->setText(text);
}

QAction *StatusMenu::itemWithTitle(const QMenu *menu, const QString &title)
{
    if (!menu)
        return nullptr;
    const QList<QAction *> items = menu->actions();
    for (QAction *item : items) {
        if (!item->isSeparator() && titleOf(item) == title)
            return item;
    }
    return nullptr;
}

// ---- realm groups, server items, header ----

void StatusMenu::emptyMenu(QMenu *menu)
{
    const QList<QAction *> items = menu->actions();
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

void StatusMenu::removeAllItems()
{
    if (!m_menu)
        return;
    emptyMenu(m_menu.get());
    m_firstRun = false;
    m_currentlyPlaying = false;
    emit emptied();
}

void StatusMenu::leaveRegion()
{
    m_trayStatus.clearServers();
    removeAllItems();
}

QAction *StatusMenu::addDisabledItem(const QString &title)
{
    QAction *item = m_menu->addAction(QString());
    setTitle(item, title);
    item->setEnabled(false);
    return item;
}

void StatusMenu::addHeader()
{
    addDisabledItem(Favorites::defaultServer());
    updateDate();
    m_menu->addSeparator();
    m_menu->addSeparator();
}

QString StatusMenu::updatedTitle() const
{
    // An unreadable feed time is shown as unknown rather than as a stale or invented time.
    const QString when = m_lastUpdate ? FeedDate::formatForMenu(*m_lastUpdate) : tr("unknown", "feed time");
    return tr("Updated %1", "the feed's time").arg(when);
}

void StatusMenu::updateDate()
{
    // While fetches fail the title says since when, for panels that show no tooltips.
    const QString title = updatedTitle() + m_trayStatus.updatedSuffix();
    if (!m_firstRun) {
        addDisabledItem(title);
        return;
    }
    const QList<QAction *> items = m_menu->actions();
    if (items.size() > 1)
        setTitle(items.at(1), title);
}

void StatusMenu::createCurrentlyMenu()
{
    auto *submenu = new QMenu(m_menu.get());
    submenu->setToolTipsVisible(true);
    QAction *item = m_menu->addMenu(submenu);
    setTitle(item, currentlyPlayingTitle());
    submenu->setTitle(item->text());
    emit currentlySubmenuCreated(submenu);
}

QMenu *StatusMenu::getCurrentlySubmenu() const
{
    QAction *item = itemWithTitle(m_menu.get(), currentlyPlayingTitle());
    return item ? item->menu() : nullptr;
}

void StatusMenu::addRealm(const QString &groupName)
{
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

void StatusMenu::addServer(const QString &serverName, bool online, const QString &loadText, const QString &typeText)
{
    QAction *group = itemWithTitle(m_menu.get(), m_currentRealm);
    QMenu *submenu = group ? group->menu() : nullptr;
    if (!submenu)
        return;
    QAction *item = submenu->addAction(QString());
    setTitle(item, serverName);
    connect(item, &QAction::triggered, this, [this, item] { serverSelected(item); });
    const MenuImages &images = MenuImages::shared();
    item->setIcon(online ? images.menuImage(StatusVocabulary::intForLoad(loadText)) : images.menudown);
    item->setEnabled(true);
    item->setToolTip(plainToolTip(StatusVocabulary::serverDescription(typeText, shownLoadText(loadText))));

    if (serverName == Favorites::defaultServer())
        setAsDefault(item);
    if (Favorites::isFavorite(serverName))
        menuAddFavorite(item);
}

void StatusMenu::editServer(const QString &serverName, Load::Code load, const QString &typeText)
{
    QAction *group = itemWithTitle(m_menu.get(), m_currentRealm);
    QAction *item = group ? itemWithTitle(group->menu(), serverName) : nullptr;
    if (item) {
        item->setIcon(MenuImages::shared().menuImage(load));
        item->setToolTip(
            plainToolTip(StatusVocabulary::serverDescription(typeText, StatusVocabulary::displayLoad(load))));
        if (Favorites::isFavorite(serverName))
            updateFavorite(item);
    }
    if (serverName == Favorites::defaultServer())
        updateDefault(load);
}

void StatusMenu::finishMenu()
{
    m_menu->addSeparator();
    addCommand(tr("Launch World of Warcraft"), &MenuCommands::launchWoW);
    addCommand(tr("World of Warcraft Website"), &MenuCommands::wowdc);
    m_menu->addSeparator();
    QAction *preferences = m_menu->addAction(tr("Preferences..."));
    connect(preferences, &QAction::triggered, this, [this] {
        if (m_commands.showPreferencesPanel)
            m_commands.showPreferencesPanel();
    });
    QAction *friends = m_menu->addAction(tr("Friends..."));
    connect(friends, &QAction::triggered, this, [this] {
        if (m_commands.showFriendsPanel)
            m_commands.showFriendsPanel();
    });
    m_menu->addSeparator();
    addCommand(tr("Refresh"), &MenuCommands::refresh);
    addCommand(tr("Ferrowind Software"), &MenuCommands::fws);
    addCommand(tr("Ferrowind Blog"), &MenuCommands::fwb);
    m_menu->addSeparator();
    addCommand(tr("Quit"), &MenuCommands::quit);
}

QAction *StatusMenu::addCommand(const QString &title, void (MenuCommands::*command)(QObject *sender))
{
    QAction *item = m_menu->addAction(title);
    MenuCommands *commands = &m_commands;
    connect(item, &QAction::triggered, commands, [commands, item, command] { (commands->*command)(item); });
    return item;
}

qsizetype StatusMenu::indexOfSecondSpacer() const
{
    if (!m_menu)
        return 0;
    const QList<QAction *> items = m_menu->actions();
    for (qsizetype i = 3; i < items.size(); ++i) {
        if (items.at(i)->isSeparator())
            return i;
    }
    return 0;
}

// ---- favourite items and the default server ----

void StatusMenu::serverSelected(QAction *item)
{
    const QString name = titleOf(item);
    if (Favorites::isFavorite(name)) {
        Favorites::removeFavorite(name);
        menuRemoveFavorite(item);
    } else {
        Favorites::addFavorite(name);
        menuAddFavorite(item);
    }
}

void StatusMenu::menuAddFavorite(QAction *item)
{
    auto *favorite = new QAction(m_menu.get());
    favorite->setText(item->text());
    favorite->setIcon(item->icon());
    favorite->setToolTip(item->toolTip());
    favorite->setEnabled(true);
    connect(favorite, &QAction::triggered, this, [this, favorite] { setAsDefault(favorite); });
    const QList<QAction *> items = m_menu->actions();
    QAction *before = items.size() > kFavoritePosition ? items.at(kFavoritePosition) : nullptr;
    m_menu->insertAction(before, favorite);
}

void StatusMenu::menuRemoveFavorite(QAction *item)
{
    const QString title = titleOf(item);
    const QList<QAction *> items = m_menu->actions();
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QAction *candidate = *it;
        // A realm group that happens to share the name is not a favourite item; keep its servers.
        if (candidate->isSeparator() || candidate->menu() || titleOf(candidate) != title)
            continue;
        m_menu->removeAction(candidate);
        if (candidate->parent() == m_menu.get())
            candidate->deleteLater();
    }
}

void StatusMenu::updateFavorite(QAction *item)
{
    QAction *favorite = itemWithTitle(m_menu.get(), titleOf(item));
    if (!favorite)
        return;
    favorite->setIcon(item->icon());
    favorite->setToolTip(item->toolTip());
}

void StatusMenu::setAsDefault(QAction *item)
{
    const QString name = titleOf(item);
    Favorites::setDefaultServer(name);
    const QList<QAction *> items = m_menu->actions();
    if (!items.isEmpty())
        setTitle(items.first(), name + QStringLiteral("  "));
    m_statusImage = MenuImages::shared().statusImageForMenuImage(item->icon());
    if (m_menuItem)
        m_menuItem->setIcon(m_statusImage);
    updateTrayToolTip();
}

void StatusMenu::updateDefault(Load::Code load)
{
    m_statusImage = MenuImages::shared().statusImage(load);
    if (m_menuItem)
        m_menuItem->setIcon(m_statusImage);
}

// ---- tray tooltip and the menu before the first build ----

void StatusMenu::showNotYetAvailable()
{
    if (!m_menu)
        return;
    // Without a first build there would be nothing to click at all: no way to refresh, to fix the
    // server address in the settings, or to quit.
    // A player who never chose where realm status comes from is told what to do instead.
    const QString line = m_chooseSource ? chooseSourceTitle() : m_trayStatus.notAvailableLine();
    const QList<QAction *> items = m_menu->actions();
    // Unchanged since the last failed fetch: leave a menu the player may have open alone.
    if (!items.isEmpty() && titleOf(items.first()) == line && titleOf(items.last()) == tr("Quit"))
        return;
    if (!items.isEmpty())
        emptyMenu(m_menu.get());
    if (m_chooseSource) {
        QAction *choose = m_menu->addAction(QString());
        setTitle(choose, line);
        connect(choose, &QAction::triggered, this, [this] {
            if (m_chooseSource)
                m_chooseSource();
        });
    } else {
        addDisabledItem(line);
    }
    finishMenu();
}

QString StatusMenu::chooseSourceTitle()
{
    return tr("Choose where realm status comes from…");
}

void StatusMenu::offerSourceChoice(std::function<void()> choose)
{
    m_chooseSource = std::move(choose);
    if (m_menu && !m_firstRun)
        showNotYetAvailable();
}

void StatusMenu::updateTrayToolTip()
{
    if (!m_menuItem)
        return;
    m_menuItem->setToolTip(TrayStatus::shownAsPlainText(
        m_trayStatus.toolTip(m_firstRun, m_firstRun ? Favorites::defaultServer() : QString(), updatedTitle())));
}
