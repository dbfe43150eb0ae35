#include "FeedDocument.h"

QByteArray feedXml(const QList<FeedRealm> &realms, const QString &updated)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<servers updated=\"%1\">\n").arg(updated);
    for (const FeedRealm &realm : realms) {
        xml += QStringLiteral("<realm timezone=\"%1\">\n").arg(realm.timezone);
        for (const FeedServer &s : realm.servers)
            xml += QStringLiteral("<server><name>%1</name><type>%2</type><load>%3</load><status>%4</status></server>\n")
                       .arg(s.name, s.type, s.load, s.status);
        xml += QStringLiteral("</realm>\n");
    }
    xml += QStringLiteral("</servers>\n");
    return xml.toUtf8();
}

QByteArray entityBombFeed(int entityLength, int references)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE servers [\n<!ENTITY e \"" + QByteArray(entityLength, 'x')
        + "\">\n]>\n<servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">\n<realm timezone=\"eu\">\n<server><name>";
    for (int i = 0; i < references; ++i)
        xml += "&e;";
    return xml + "</name><type>Normal</type><load>Low</load><status>Online</status></server>\n</realm>\n</servers>\n";
}
