/*
 * Builds the live feed source only when the options choose the API source. It reads the
 * credentials, logs any warning from loading them, and copies the regions, API base and token URL
 * into a config.
 */
#include "live/LiveSourceSetup.h"

#include "ServerLog.h"
#include "live/LiveFeedSource.h"

std::unique_ptr<LiveFeedSource> makeLiveFeedSource(const ServerOptions &options, QString *error)
{
    // Any other source returns nullptr and leaves error untouched.
    if (options.source != QLatin1String("api"))
        return nullptr;
    QString warning;
    std::optional<ApiCredentials> credentials = ApiCredentials::load(options.apiCredentialsFile, error, &warning);
    if (!credentials)
        return nullptr;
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
