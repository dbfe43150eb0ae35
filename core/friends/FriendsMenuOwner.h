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

    // One submenu item per character record, known by the record's key: two records may share a
    // title, and removing or renaming one must leave the other's item alone.
    virtual void addCurrentlyCharacter(const QString &title, quint64 record) = 0;
    virtual void removeCurrentlyCharacter(quint64 record) = 0;
    virtual void updateCurrentlyCharacter(const QString &newTitle, quint64 record) = 0;
};
