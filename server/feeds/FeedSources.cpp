/*
 * Builds the live API source from the options and describes the feed setup as JSON for the status
 * route.
 */
#include "server/feeds/FeedSources.h"

#include "server/http/ServerLog.h"
#include "server/live/LiveFeedSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

std::unique_ptr<LiveFeedSource> makeLiveFeedSource(const FeedOptions &options, QString *error)
{
    // Any source other than "api" gets no live source, and error is left untouched.
    if (options.source != QLatin1String("api"))
        return nullptr;
    QString warning;
    std::optional<ApiCredentials> credentials = ApiCredentials::load(options.apiCredentialsFile, error, &warning);
    if (!credentials)
        return nullptr;
    // A warning from loading the credentials is logged but does not stop setup.
    if (!warning.isEmpty())
        qCWarning(lcServer).noquote() << warning;

    LiveSourceConfig config;
    config.regions = options.regions;
    config.apiBase = options.apiBase;
    // An empty token URL keeps the config's default.
    if (!options.tokenUrl.isEmpty())
        config.tokenUrl = options.tokenUrl;
    config.credentials = std::move(*credentials);
    return std::make_unique<LiveFeedSource>(std::move(config));
}

QByteArray feedStatusJson(const FeedOptions &options, const LiveFeedSource *live)
{
    // With a live source its status JSON is returned as is; otherwise the source is named from the
    // folder option alone, so "api" without a live source reports demo or files.
    if (live)
        return live->statusJson();
    QJsonArray regions;
    for (const QString &region : options.regions) {
        regions.append(QJsonObject { { QStringLiteral("region"), region },
            { QStringLiteral("feed"), QStringLiteral("/tarnwick/%1.xml").arg(region) } });
    }
    const QString source = options.feedsDir.isEmpty() ? QStringLiteral("demo") : QStringLiteral("files");
    return QJsonDocument(QJsonObject { { QStringLiteral("source"), source }, { QStringLiteral("regions"), regions } })
        .toJson(QJsonDocument::Indented);
}
