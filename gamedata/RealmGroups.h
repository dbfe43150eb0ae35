#pragma once

#include <QString>
#include <QStringList>

// The realm groups of the two regions in the order the feed lists them: time zones for the
// Americas, languages for Europe. The demo catalogue and the mapping of the Game Data API both
// order their groups by this one list, so a player sees the same menu from either source.
namespace RealmGroups {

// "us" or "eu"; empty for any other region.
QStringList ordered(const QString &region);

} // namespace RealmGroups
