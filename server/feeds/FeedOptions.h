#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the feed routes and their sources need of the command line (ServerOptions::feeds()).
struct FeedOptions {
    QString source = QStringLiteral("demo"); // "demo" or "api" (the Battle.net Game Data API)
    QStringList regions { QStringLiteral("us"), QStringLiteral("eu") }; // served as /tarnwick/{region}.xml
    QString feedsDir; // empty: the demo generator serves the feeds
    quint64 seed = 1; // makes the demo feeds reproducible
    QString apiCredentialsFile; // empty: the credentials come from the environment
    QString apiBase; // empty: each region's own API host
    QString tokenUrl; // empty: the Battle.net OAuth endpoint
};
