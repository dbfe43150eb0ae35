/*
 * Stands in for a menu by keeping its friend titles and character titles in display order, and
 * logs each friend operation as a line of text. Friend items are matched by title. Character items
 * are matched by record number, through a list of records kept at the same index as their titles.
 */
#pragma once

#include "core/friends/FriendRecords.h"
#include "core/friends/FriendsMenuOwner.h"

#include <QStringList>

// Keeps the friend items and character items a menu would show, in menu order, and a log of the
// operations in the form "add Title", "remove Title", "update Old -> New".
class RecordingMenuOwner : public FriendsMenuOwner {
public:
    QStringList operations;
    QStringList friendItems;
    QStringList characterItems;
    QList<quint64> characterRecords;

    void menuAddFriend(const QVariantMap &entry) override
    {
        operations.append(QStringLiteral("add ") + menuStringForPerson(entry));
        // Prepending puts the newest friend first, so adding A and then B leaves the items B, A.
        friendItems.prepend(menuStringForPerson(entry));
    }
    void menuRemoveFriend(const QVariantMap &entry) override
    {
        operations.append(QStringLiteral("remove ") + menuStringForPerson(entry));
        friendItems.removeOne(menuStringForPerson(entry));
    }
    void menuUpdateFriend(const QVariantMap &entry, const QString &oldTitle) override
    {
        operations.append(QStringLiteral("update ") + oldTitle + QStringLiteral(" -> ") + menuStringForPerson(entry));
        // An old title that is not among the items is still logged, but it leaves the items
        // unchanged.
        const qsizetype at = friendItems.indexOf(oldTitle);
        if (at >= 0)
            friendItems[at] = menuStringForPerson(entry);
    }
    QString menuStringForPerson(const QVariantMap &entry) const override
    {
        return FriendRecords::friendItemTitle(entry);
    }
    void addCurrentlyCharacter(const QString &title, quint64 record) override
    {
        characterItems.append(title);
        characterRecords.append(record);
    }
    void removeCurrentlyCharacter(quint64 record) override
    {
        // The record's index in characterRecords is the index of its title in characterItems; both
        // removals keep the two lists aligned.
        const qsizetype at = characterRecords.indexOf(record);
        if (at >= 0) {
            characterItems.removeAt(at);
            characterRecords.removeAt(at);
        }
    }
    void updateCurrentlyCharacter(const QString &newTitle, quint64 record) override
    {
        // Removing and then adding moves the renamed character to the end. For example, renaming
        // Orvyn in the list Orvyn, Mira gives Mira, Orvine.
        removeCurrentlyCharacter(record);
        addCurrentlyCharacter(newTitle, record);
    }
};
