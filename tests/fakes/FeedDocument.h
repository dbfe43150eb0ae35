#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A small realm status feed, written the way the maker's server writes it.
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

QByteArray feedXml(const QList<FeedRealm> &realms,
    const QString &updated = QStringLiteral("Fri, 4 Dec 2026 14:03:00 +0000"));
