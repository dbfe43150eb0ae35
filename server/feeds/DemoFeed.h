#pragma once

#include "server/feeds/RealmCatalog.h"

#include <QByteArray>
#include <QDateTime>

// A realm status feed that changes over time like the live one: loads drift, follow each
// group's evening, queue at the peak, realms drop out and come back, and the whole region goes
// down for its weekly maintenance. Everything is a pure function of the seed and the minute, so
// every request within one minute sees the same document and a test can replay any moment.
namespace DemoFeed {

struct RealmStatus {
    bool online = true;
    QString load; // "Low", "Medium", "High" or "Max"
};

RealmStatus statusAt(Region region, quint64 seed, int realmIndex, qint64 minute);
// Whether the region's weekly maintenance window covers that minute (minutes since the epoch).
bool inMaintenance(Region region, qint64 minute);
QByteArray document(Region region, quint64 seed, const QDateTime &now);

} // namespace DemoFeed
