/*
 * Produces a realm status feed that depends only on seed, region and minute. statusAt hashes the
 * seed, a region salt, the realm index and a time bucket to decide, in turn, a maintenance return
 * time, a random outage, and a load level from popularity, drift, local evening and weekend.
 * document writes one entry per catalog realm and opens a group whenever the group changes.
 */
#include "server/feeds/DemoFeed.h"

#include "protocol/FeedDate.h"
#include "protocol/FeedFormat.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace DemoFeed {

namespace {

constexpr qint64 minutesPerDay = 24 * 60;
constexpr qint64 minutesPerWeek = 7 * minutesPerDay;
// 1970-01-01 was a Thursday; counting weeks from Monday keeps the maintenance day readable.
constexpr qint64 epochWeekdayFromMonday = 3;
constexpr qint64 maintenanceLength = 4 * 60;
// All minutes of one 20-minute block share an outage draw, so an outage lasts the whole block.
constexpr qint64 outageBlock = 20;
constexpr double outageChance = 0.004;
constexpr qint64 driftStep = 30;

enum class Salt : quint64 { Popularity = 1, Drift, Outage, Return };

quint64 splitmix(quint64 x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

quint64 hashOf(std::initializer_list<quint64> parts)
{
    quint64 h = 0;
    for (quint64 part : parts)
        h = splitmix(h ^ part);
    return h;
}

double unit(quint64 h)
{
    return double(h >> 11) * 0x1.0p-53;
}

// Minutes since Monday 00:00 UTC at which the window opens: the US realms go down on Tuesday
// morning Pacific time, the European ones early on Wednesday.
qint64 maintenanceStart(Region region)
{
    return region == Region::US ? 1 * minutesPerDay + 15 * 60 : 2 * minutesPerDay + 3 * 60;
}

// Shifts three days so 0 is Monday 00:00 UTC: minute 0, a Thursday, gives 4320.
qint64 minuteOfWeek(qint64 minute)
{
    return (minute + epochWeekdayFromMonday * minutesPerDay) % minutesPerWeek;
}

} // namespace

bool inMaintenance(Region region, qint64 minute)
{
    // For US the window opens at 2340, so Tuesday 16:00 UTC (2400) has offset 60 and lies inside
    // it.
    const qint64 offset = minuteOfWeek(minute) - maintenanceStart(region);
    return offset >= 0 && offset < maintenanceLength;
}

RealmStatus statusAt(Region region, quint64 seed, int realmIndex, qint64 minute)
{
    const RealmCatalog &catalog = RealmCatalog::forRegion(region);
    const Realm &realm = catalog.realms().at(realmIndex);
    const quint64 regionSalt = region == Region::US ? 0x5553 : 0x4555;
    const auto index = quint64(realmIndex);
    minute = std::max<qint64>(minute, 0);

    if (inMaintenance(region, minute)) {
        // Everything goes down together; realms come back one by one in the second half.
        const qint64 windowStart = minute - (minuteOfWeek(minute) - maintenanceStart(region));
        const quint64 week = quint64(windowStart / minutesPerWeek);
        const double r = unit(hashOf({ seed, regionSalt, index, quint64(Salt::Return), week }));
        // Each realm returns between the window's middle and its end: with r = 0.5 it is back 120
        // + 60 = 180 minutes after opening.
        const qint64 back = windowStart + maintenanceLength / 2 + qint64(r * (maintenanceLength / 2));
        if (minute < back)
            return { false, QStringLiteral("Low") };
    }

    const quint64 block = quint64(minute / outageBlock);
    if (unit(hashOf({ seed, regionSalt, index, quint64(Salt::Outage), block })) < outageChance)
        return { false, QStringLiteral("Low") };

    const double popularity = 0.1 + 0.75 * unit(hashOf({ seed, regionSalt, index, quint64(Salt::Popularity) }));
    const quint64 knot = quint64(minute / driftStep);
    const double frac = double(minute % driftStep) / driftStep;
    // Smoothstep 3f² − 2f³ eases between knots; at minute 45, knot 1 and frac 0.5 land halfway
    // from d0 to d1.
    const double smooth = frac * frac * (3 - 2 * frac);
    const double d0 = unit(hashOf({ seed, regionSalt, index, quint64(Salt::Drift), knot }));
    const double d1 = unit(hashOf({ seed, regionSalt, index, quint64(Salt::Drift), knot + 1 }));
    const double drift = d0 + (d1 - d0) * smooth - 0.5;

    const int utcOffset = catalog.groups().at(realm.group).utcOffsetHours;
    // Adding 48 keeps fmod's argument positive for negative offsets, e.g. −8 at UTC hour 2.
    const double localHour = std::fmod(double(minute % minutesPerDay) / 60.0 + utcOffset + 48.0, 24.0);
    const double evening = 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (localHour - 21.0) / 24.0);
    const qint64 weekday = minuteOfWeek(minute + utcOffset * 60) / minutesPerDay;
    const double weekend = weekday >= 5 ? 0.08 : 0.0;

    // Example: popularity 0.5, evening 1, no drift or weekend gives 0.275 + 0.5 − 0.15 = 0.625,
    // which is High.
    const double value = 0.55 * popularity + 0.5 * evening * (0.5 + popularity) - 0.15 + 0.25 * drift + weekend;
    if (value < 0.35)
        return { true, QStringLiteral("Low") };
    if (value < 0.62)
        return { true, QStringLiteral("Medium") };
    // Max needs both a high value and evening ≥ 0.75, which holds from 17:00 to 01:00 local time.
    if (value < 0.88 || evening < 0.75)
        return { true, QStringLiteral("High") };
    return { true, QStringLiteral("Max") };
}

QByteArray document(Region region, quint64 seed, const QDateTime &now)
{
    // Flooring to the minute gives every request in one minute the same body and Updated stamp.
    const qint64 minute = std::max<qint64>(now.toSecsSinceEpoch(), 0) / 60;
    const QDateTime generated = QDateTime::fromSecsSinceEpoch(minute * 60, Qt::UTC);
    const RealmCatalog &catalog = RealmCatalog::forRegion(region);

    FeedFormat::Writer writer(FeedDate::formatUpdated(generated));
    writer.reserve(catalog.realms().size());
    // −1 matches no group, so the first realm opens its group; each group's realms must be listed
    // together.
    int openGroup = -1;
    for (int i = 0; i < catalog.realms().size(); ++i) {
        const Realm &realm = catalog.realms().at(i);
        if (realm.group != openGroup) {
            openGroup = realm.group;
            writer.openRealm(catalog.groups().at(openGroup).name);
        }
        const RealmStatus status = statusAt(region, seed, i, minute);
        writer.addServer({ realm.name, RealmCatalog::typeText(realm.type), status.load,
            QLatin1String(status.online ? FeedFormat::kOnline : FeedFormat::kOffline) });
    }
    return writer.finish();
}

} // namespace DemoFeed
