#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A small realm status feed, written the way tarnwick-server writes it.
struct FeedServer {
    QString name; // written into the XML as given, so entities may be used
    QString type = QStringLiteral("Normal");
    QString load = QStringLiteral("Low");
    QString status = QStringLiteral("Online");
};

struct FeedRealm {
    QString timezone;
    QList<FeedServer> servers;
};

QByteArray feedXml(
    const QList<FeedRealm> &realms, const QString &updated = QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000"));

// A feed whose DTD declares one internal entity of `entityLength` characters and whose first server
// name refers to it `references` times: a few dozen kilobytes that expand without the per-entity
// limit ever being reached (4,000 x 20,000 is 80 million characters).
QByteArray entityBombFeed(int entityLength = 4000, int references = 20000);
