#pragma once

#include "server/feeds/FeedOptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What the command line sets. Route sets read it; main fills in the port actually bound before
// any route is registered, so a route can build addresses that point back at this server.
struct ServerOptions {
    QString listenAddress = QStringLiteral("127.0.0.1");
    int port = 8088;
    QString feedsDir; // empty: the demo generator serves the feeds
    QString dataDir; // empty: nothing is kept between runs
    quint64 seed = 1; // makes the demo feeds reproducible
    int demoDays = 7; // of history the demo writes at the first start
    QString updateVersion;
    QString updateUrl;
    QString source = QStringLiteral("demo"); // "demo" or "api" (the Battle.net Game Data API)
    QStringList regions { QStringLiteral("us"), QStringLiteral("eu") }; // served as /tarnwick/{region}.xml
    QString apiCredentialsFile; // empty: the credentials come from the environment
    QString apiBase; // empty: each region's own API host
    QString tokenUrl; // empty: the Battle.net OAuth endpoint
    QString database; // a PostgreSQL URI for the friends records; empty: SQLite in the data folder
    QString tlsCertificate; // PEM files; both set: the server speaks https only
    QString tlsKey;
    bool listCrashes = false; // print the kept crash reports and exit
    QStringList trustedProxies; // reverse proxies whose X-Real-IP / X-Forwarded-For name the client
    int connectionsPerAddress = 256; // open at once from one address (trusted proxies not counted)

    bool tls() const { return !tlsCertificate.isEmpty(); }
    // What of these the feed routes and their sources read.
    FeedOptions feeds() const
    {
        return FeedOptions { source, regions, feedsDir, seed, apiCredentialsFile, apiBase, tokenUrl };
    }
    // "http://ADDRESS:PORT" (https with TLS), with IPv6 addresses in brackets.
    QString baseUrl() const;
};

struct ParsedCommandLine {
    std::optional<ServerOptions> options; // nullopt: print message and exit
    QString message;
    int exitCode = 0;
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);
QString usageText();
