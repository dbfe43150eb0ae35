#pragma once

#include <QList>
#include <QString>

enum class Region { US, EU };

enum class RealmType { Normal, PVP, RP, RPPVP };

struct RealmGroup {
    QString name; // as the feed's "timezone" attribute carries it
    int utcOffsetHours; // where its players live: their evening brings the queues
};

struct Realm {
    QString name;
    RealmType type;
    int group; // index into RealmCatalog::groups()
};

// The realms of one region and the groups they belong to, in feed order.
class RealmCatalog {
public:
    static const RealmCatalog &forRegion(Region region);

    const QList<RealmGroup> &groups() const { return m_groups; }
    const QList<Realm> &realms() const { return m_realms; }

    static QString typeText(RealmType type);

private:
    RealmCatalog(QList<RealmGroup> groups, QList<Realm> realms);
    QList<RealmGroup> m_groups;
    QList<Realm> m_realms;
};
