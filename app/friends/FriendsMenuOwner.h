#pragma once

#include <QString>
#include <QVariantMap>

// What the friends controller asks of the status menu: the friend items of its friends section and
// the items of the "Currently Playing As..." submenu. The application controller implements it.
class FriendsMenuOwner {
public:
    virtual ~FriendsMenuOwner() = default;

    virtual void menuAddFriend(const QVariantMap &entry) = 0;
    virtual void menuRemoveFriend(const QVariantMap &entry) = 0;
    virtual void menuUpdateFriend(const QVariantMap &entry, const QString &oldTitle) = 0;
    virtual QString menuStringForPerson(const QVariantMap &entry) const = 0;

    virtual void addCurrentlyCharacter(const QString &title) = 0;
    virtual void removeCurrentlyCharacter(const QString &title) = 0;
    virtual void updateCurrentlyCharacter(const QString &newTitle, const QString &oldTitle) = 0;
};
