/*
 * Returns a fixed group order per region, matched exactly.
 */
#include "gamedata/RealmGroups.h"

namespace RealmGroups {

QStringList ordered(const QString &region)
{
    if (region == QLatin1String("us")) {
        return { QStringLiteral("Pacific"), QStringLiteral("Mountain"), QStringLiteral("Central"),
            QStringLiteral("Eastern"), QStringLiteral("Oceanic"), QStringLiteral("Latin America"),
            QStringLiteral("Brazil") };
    }
    if (region == QLatin1String("eu")) {
        return { QStringLiteral("English"), QStringLiteral("German"), QStringLiteral("French"),
            QStringLiteral("Spanish"), QStringLiteral("Russian"), QStringLiteral("Italian"),
            QStringLiteral("Portuguese") };
    }
    // "US" or any other region gets an empty list, so every group ranks after the known ones.
    return {};
}

} // namespace RealmGroups
