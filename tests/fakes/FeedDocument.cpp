/*
 * Builds realm status feeds for tests. feedXml drives FeedFormat's Writer with one realm per
 * FeedRealm and one entry per FeedServer. entityBombFeed assembles its text by hand: a DTD
 * declaring one entity, and a first server name that repeats a reference to that entity.
 */
#include "tests/fakes/FeedDocument.h"

#include "protocol/FeedFormat.h"

QByteArray feedXml(const QList<FeedRealm> &realms, const QString &updated)
{
    using namespace FeedFormat;
    Writer writer(updated, Layout::Compact, Texts::Markup);
    for (const FeedRealm &realm : realms) {
        writer.openRealm(realm.timezone);
        for (const FeedServer &s : realm.servers)
            writer.addServer({ s.name, s.type, s.load, s.status });
    }
    return writer.finish();
}

QByteArray entityBombFeed(int entityLength, int references)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE servers [\n<!ENTITY e \"" + QByteArray(entityLength, 'x')
        + "\">\n]>\n<servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">\n<realm timezone=\"eu\">\n<server><name>";
    for (int i = 0; i < references; ++i)
        xml += "&e;";
    return xml + "</name><type>Normal</type><load>Low</load><status>Online</status></server>\n</realm>\n</servers>\n";
}
