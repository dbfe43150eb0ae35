#pragma once

#include "core/friends/FriendsMenuOwner.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

class QAction;
class QMenu;
class RuleAlerts;
class StatusMenu;
class TWFriendsController;

// The friends section of the status menu (below the second spacer, closed by its own separator)
// and the "Currently Playing As..." submenu; the one tie between the menu and the friends controller.
class FriendsMenuSection : public QObject, public FriendsMenuOwner {
    Q_OBJECT

public:
    FriendsMenuSection(StatusMenu &menu, RuleAlerts &alerts, QObject *parent = nullptr);

    // Connects the hooks below to the friends controller and makes this section its menu owner.
    void setFriendsController(TWFriendsController *friends);
    TWFriendsController *friendsController() const;

    // Friends controller: whether it is signed in, switching it off when the menu is emptied,
    // and adding its items at the end of a first build.
    std::function<bool()> friendsConnected;
    std::function<void()> friendsConnect;
    std::function<void()> updateFriendsMenu;

    void menuAddFriend(const QVariantMap &entry) override;
    void menuRemoveFriend(const QVariantMap &entry) override;
    void menuUpdateFriend(const QVariantMap &entry, const QString &oldTitle) override;
    QString menuStringForPerson(const QVariantMap &entry) const override;
    static QIcon menuSetImageForStatus(int status);
    static QString menuSetTooltipForFriend(int status);
    void addCurrentlyCharacter(const QString &title, quint64 record) override;
    void removeCurrentlyCharacter(quint64 record) override;
    void updateCurrentlyCharacter(const QString &newTitle, quint64 record) override;
    // Marks the chosen character and publishes it.
    void sendCurrentCharacter(QAction *item);
    // Friend items of the menu, top to bottom.
    QList<QAction *> friendItems() const;
    // Whether the section's separator is still to be added with the first friend item.
    bool firstFriend() const { return m_firstFriend; }
    // The game was started from the menu: the friends see it playing at once.
    void gameLaunched();

private:
    QAction *findFriendItem(const QVariantMap &entry, const QString &title) const;
    void fillCurrentlySubmenu(QMenu *submenu);
    void menuEmptied();
    void menuBuilt();

    StatusMenu &m_menu;
    RuleAlerts &m_alerts;
    QPointer<TWFriendsController> m_friends;
    bool m_firstFriend = true;
};
