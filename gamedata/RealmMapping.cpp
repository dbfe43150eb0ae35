/*
 * Translates the API's status, population, realm-type and location values into the texts the feed
 * shows, all through one table searched by lookUp. statusText, loadText and typeText each look up
 * their field and substitute a fixed default when nothing matches. groupName tries three fields in
 * turn and then falls back to the raw values. groupOrder passes the region straight to
 * RealmGroups.
 */
#include "gamedata/RealmMapping.h"

#include "gamedata/RealmGroups.h"

namespace RealmMapping {

namespace {

// Says which kind of API value a row translates, so the same spelling can map differently in two
// fields.
enum class Field { Status, Population, RealmType, Category, TimeZone, Locale };

struct Row {
    Field field;
    const char *apiValue; // compared without regard to case
    const char *feedText;
};

// The one mapping table. A queued realm shows "Max (Queued)" whatever its population; values
// missing here fall back as the functions below say.
const Row table[] = {
    { Field::Status, "UP", "Online" },
    { Field::Status, "DOWN", "Offline" },

    { Field::Population, "LOW", "Low" },
    { Field::Population, "RECOMMENDED", "Low" },
    { Field::Population, "MEDIUM", "Medium" },
    { Field::Population, "HIGH", "High" },
    { Field::Population, "FULL", "High" },
    { Field::Population, "LOCKED", "High" },

    { Field::RealmType, "NORMAL", "Normal" },
    { Field::RealmType, "PVP", "PVP" },
    { Field::RealmType, "RP", "RP" },
    { Field::RealmType, "RPPVP", "RPPVP" },
    { Field::RealmType, "PVP_RP", "RPPVP" },
    { Field::RealmType, "RP_PVP", "RPPVP" },

    { Field::Category, "Oceanic", "Oceanic" },
    { Field::Category, "Latin America", "Latin America" },
    { Field::Category, "Brazil", "Brazil" },
    { Field::Category, "English", "English" },
    { Field::Category, "German", "German" },
    { Field::Category, "French", "French" },
    { Field::Category, "Spanish", "Spanish" },
    { Field::Category, "Russian", "Russian" },
    { Field::Category, "Italian", "Italian" },
    { Field::Category, "Portuguese", "Portuguese" },

    { Field::TimeZone, "America/Los_Angeles", "Pacific" },
    { Field::TimeZone, "America/Denver", "Mountain" },
    { Field::TimeZone, "America/Phoenix", "Mountain" },
    { Field::TimeZone, "America/Chicago", "Central" },
    { Field::TimeZone, "America/New_York", "Eastern" },
    { Field::TimeZone, "Australia/Melbourne", "Oceanic" },
    { Field::TimeZone, "Australia/Sydney", "Oceanic" },
    { Field::TimeZone, "America/Sao_Paulo", "Brazil" },

    { Field::Locale, "enGB", "English" },
    { Field::Locale, "deDE", "German" },
    { Field::Locale, "frFR", "French" },
    { Field::Locale, "esES", "Spanish" },
    { Field::Locale, "ruRU", "Russian" },
    { Field::Locale, "itIT", "Italian" },
    { Field::Locale, "ptPT", "Portuguese" },
    { Field::Locale, "ptBR", "Brazil" },
    { Field::Locale, "esMX", "Latin America" },
};

// Trims the value, then returns the feed text of the first row of that field that matches without
// regard to case. A blank value or no match gives an empty text, which each caller replaces.
QString lookUp(Field field, const QString &apiValue)
{
    const QString value = apiValue.trimmed();
    if (value.isEmpty())
        return {};
    for (const Row &row : table) {
        if (row.field == field && value.compare(QLatin1String(row.apiValue), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(row.feedText);
    }
    return {};
}

} // namespace

QString statusText(const QString &statusType)
{
    const QString text = lookUp(Field::Status, statusType);
    // An unknown or missing status shows as Offline.
    return text.isEmpty() ? QStringLiteral("Offline") : text;
}

QString loadText(const QString &populationType, bool hasQueue)
{
    if (hasQueue)
        return QStringLiteral("Max (Queued)");
    // An unknown population claims neither a queue nor an empty realm.
    const QString text = lookUp(Field::Population, populationType);
    return text.isEmpty() ? QStringLiteral("Medium") : text;
}

QString typeText(const QString &realmType)
{
    const QString text = lookUp(Field::RealmType, realmType);
    // An unknown or missing realm type shows as Normal.
    return text.isEmpty() ? QStringLiteral("Normal") : text;
}

QString groupName(const QString &category, const QString &timezone, const QString &locale)
{
    // Every mapped lookup is tried before any raw text: an unmapped category with time zone
    // America/Chicago gives Central, not the category.
    for (const QString &text :
        { lookUp(Field::Category, category), lookUp(Field::TimeZone, timezone), lookUp(Field::Locale, locale) }) {
        if (!text.isEmpty())
            return text;
    }
    // Only when none of the three maps is an unmapped category or time zone shown as given,
    // trimmed; the locale is never shown raw.
    if (!category.trimmed().isEmpty())
        return category.trimmed();
    if (!timezone.trimmed().isEmpty())
        return timezone.trimmed();
    // A realm with nothing mapped and a blank category and time zone goes under Other.
    return QStringLiteral("Other");
}

QStringList groupOrder(const QString &region)
{
    return RealmGroups::ordered(region);
}

} // namespace RealmMapping
