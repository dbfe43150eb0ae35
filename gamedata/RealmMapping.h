#pragma once

#include <QString>
#include <QStringList>

// How the Game Data API's words become the feed's words. Every rule lives in the one table in
// RealmMapping.cpp, mirrored in the README.
namespace RealmMapping {

// "Online" for a connected realm that is up, "Offline" for any other status.
QString statusText(const QString &statusType);
// The load text: "Max (Queued)" while the realm queues, otherwise its population in the feed's
// three words.
QString loadText(const QString &populationType, bool hasQueue);
// "Normal", "PVP", "RP" or "RPPVP".
QString typeText(const QString &realmType);
// The realm group as the demo catalogue names it: language for Europe, time zone (or Oceanic,
// Latin America, Brazil) for the Americas. Unknown realms keep their category, so regions without
// a table of their own still get readable groups.
QString groupName(const QString &category, const QString &timezone, const QString &locale);
// The known group names of a region in feed order ("us", "eu"); empty for other regions.
QStringList groupOrder(const QString &region);

} // namespace RealmMapping
