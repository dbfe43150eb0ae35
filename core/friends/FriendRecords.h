#pragma once

#include "protocol/FriendsProtocol.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The keyed records of the friends service and the texts built from them.
//
// A friend entry has "id" (decimal text, compared as text), "name", "status" (0 signed out,
// 1 signed in, 2 playing), "currentChar" (a character title, or null: an invalid QVariant) and
// "children" (a list of records with at least "name"). A character record has "name" and
// "server" and may carry further members from the service, which are kept and sent back.
namespace FriendRecords {

enum Status { SignedOut = 0, SignedIn = 1, Playing = 2 };

// The member names of FriendsProtocol, as keys of the decoded maps.
inline const QString kId = QString::fromLatin1(FriendsProtocol::kFriendId);
inline const QString kName = QString::fromLatin1(FriendsProtocol::kFriendName);
inline const QString kStatus = QString::fromLatin1(FriendsProtocol::kFriendStatus);
inline const QString kCurrentChar = QString::fromLatin1(FriendsProtocol::kFriendCurrentChar);
inline const QString kChildren = QString::fromLatin1(FriendsProtocol::kFriendChildren);
inline const QString kServer = QString::fromLatin1(FriendsProtocol::kCharacterServer);

// The C atoi reading: leading white space, an optional sign, then the leading decimal digits;
// no digits gives 0. Values beyond int saturate instead of being undefined.
int atoiValue(const QString &text);

// A status as a number: a text is read by atoiValue, a number is taken as it is.
int statusValue(const QVariant &status);

// Replaces every text "status" of the struct entries in a list by its number, in place.
void convertStatuses(QVariantList &entries);
// The same for a decoded result; anything but a list is returned unchanged.
QVariant withNumericStatuses(const QVariant &result);

// Identifiers of friends as "friends.updateFriends" sends them: each "id" read by atoiValue.
QVariantList friendIdentifiers(const QVariantList &friends);

QVariantMap friendEntry(
    const QString &id, const QString &name, int status, const QVariant &currentChar, const QVariantList &children = {});
QVariantMap characterRecord(const QString &name, const QString &server);

// "<name> on <server>". Names are joined, never used as a format.
QString characterTitle(const QVariantMap &character);

// True when the entry carries a current character; false when it is null or missing.
bool hasCurrentCharacter(const QVariantMap &entry);

// The menu title of a friend: the name for status 0 and 1; otherwise "<name> as <currentChar>",
// or the name alone when currentChar is null.
QString friendItemTitle(const QVariantMap &entry);

} // namespace FriendRecords
