#include "StatusVocabulary.h"

namespace StatusVocabulary {

int intForLoad(const QString &loadText)
{
    if (loadText == QLatin1String("Low"))
        return 1;
    if (loadText == QLatin1String("Medium"))
        return 2;
    if (loadText == QLatin1String("High"))
        return 3;
    return 4;
}

QString stringForLoad(int load)
{
    switch (load) {
    case 0:
        return QStringLiteral("Down");
    case 1:
        return QStringLiteral("Low");
    case 2:
        return QStringLiteral("Medium");
    case 3:
        return QStringLiteral("High");
    default:
        return QStringLiteral("Max (Queued)");
    }
}

int intForType(const QString &typeText)
{
    if (typeText == QLatin1String("Normal"))
        return 0;
    if (typeText == QLatin1String("(PVP)") || typeText == QLatin1String("PVP"))
        return 1;
    if (typeText == QLatin1String("(RPPVP)") || typeText == QLatin1String("RPPVP"))
        return 3;
    return 2;
}

QString serverDescription(const QString &typeText, const QString &loadText)
{
    // Placeholders are filled by position, so a "%1" inside a feed text is never expanded.
    return QStringLiteral("%1 Server with a %2 Population").arg(typeText, loadText);
}

int loadCode(const QString &statusText, const QString &loadText)
{
    return statusText == QLatin1String("Online") ? intForLoad(loadText) : 0;
}

} // namespace StatusVocabulary
