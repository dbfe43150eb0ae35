#pragma once

#include "core/Load.h"
#include "core/RefreshUpdate.h"
#include "core/TrayStatus.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class MenuCommands;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class StatusNotifierHostWatch;

// The status item and its menu: the default server and "Updated" header, favourite items, realm
// groups with their server items, the command items, and the tray's image and tooltip. Shows each
// refresh's update; UI thread only.
//
// Layout: default server, "Updated ...", separator, favourites, separator (the second spacer),
// the friends section, "Currently Playing As...", the realm groups, then the command items.
// Before the first build the menu holds one disabled line saying the realm status is not
// available yet, above the command items.
class StatusMenu : public QObject {
    Q_OBJECT

public:
    explicit StatusMenu(MenuCommands &commands, QObject *parent = nullptr);
    ~StatusMenu() override;

    // The empty menu, and the status item as soon as a panel can show it.
    void createStatusItem();
    // Shows a refresh's steps in order.
    void apply(const RefreshUpdate &update);
    // A refresh ended: records whether it read a feed, and shows it in the menu and tooltip.
    void noteRefreshEnded(bool feedRead);

    QMenu *menu() const { return m_menu.get(); }
    // Null until a panel is there to show it.
    QSystemTrayIcon *statusItem() const { return m_menuItem; }
    bool firstRun() const { return m_firstRun; }
    bool currentlyPlaying() const { return m_currentlyPlaying; }
    QString currentRealm() const { return m_currentRealm; }
    std::optional<QDateTime> lastUpdate() const { return m_lastUpdate; }
    const TrayStatus &trayStatus() const { return m_trayStatus; }

    // ---- realm groups, server items, header ----
    // Empties the menu; the next refresh builds it again.
    void removeAllItems();
    // The list belongs to another region now: its readings and items go.
    void leaveRegion();
    void addRealm(const QString &groupName);
    void addServer(const QString &serverName, bool online, const QString &loadText, const QString &typeText);
    void editServer(const QString &serverName, Load::Code load, const QString &typeText);
    void addHeader();
    void updateDate();
    void finishMenu();
    qsizetype indexOfSecondSpacer() const;
    void createCurrentlyMenu();
    QMenu *getCurrentlySubmenu() const;
    // The first item of the menu, in menu order, whose title is exactly title.
    static QAction *itemWithTitle(const QMenu *menu, const QString &title);
    // Menu titles are shown without mnemonics: an "&" in a server or group name stays an "&".
    static QString titleOf(const QAction *item);
    static void setTitle(QAction *item, const QString &title);

    // ---- favourite items and the default server ----
    void serverSelected(QAction *item);
    void menuAddFavorite(QAction *item);
    void menuRemoveFavorite(QAction *item);
    void updateFavorite(QAction *item);
    void setAsDefault(QAction *item);
    void updateDefault(Load::Code load);

    // ---- tray tooltip and the menu before the first build ----
    void showNotYetAvailable();
    // While set, the line before the first build is an item that runs choose (opening the choice of
    // where realm status comes from) instead of the not-available line; an empty function ends it.
    void offerSourceChoice(std::function<void()> choose);
    static QString chooseSourceTitle();
    void updateTrayToolTip();
    // "Updated %@" with the feed's time, without any note about failing fetches.
    QString updatedTitle() const;

signals:
    // Emitted for each load change a refresh found; the codes travel as plain ints, the form signal
    // spies and queued connections carry without registration.
    void loadChanged(const QString &serverName, int previousLoad, int load);
    // A build began: the menu was emptied for it.
    void buildStarted();
    // A build ended with the command items in place.
    void menuBuilt();
    // The menu was emptied outside a build (a change of region).
    void emptied();
    // The "Currently Playing As..." submenu was made; its items may be added now.
    void currentlySubmenuCreated(QMenu *submenu);

private:
    void makeStatusIcon();
    void emptyMenu(QMenu *menu);
    QAction *addDisabledItem(const QString &title);
    QAction *addCommand(const QString &title, void (MenuCommands::*command)(QObject *sender));

    MenuCommands &m_commands;
    QSystemTrayIcon *m_menuItem = nullptr;
    // The status image shown, kept for an item made after it was chosen.
    QIcon m_statusImage;
    StatusNotifierHostWatch *m_hostWatch = nullptr;
    QTimer *m_trayLook = nullptr;
    std::unique_ptr<QMenu> m_menu;
    std::optional<QDateTime> m_lastUpdate;
    QString m_currentRealm;
    bool m_firstRun = false;
    bool m_currentlyPlaying = false;
    bool m_building = false;
    TrayStatus m_trayStatus;
    std::function<void()> m_chooseSource;
};
