#include "core/RealmSource.h"

#include "gamedata/GameDataApi.h"
#include "platform/UserDefaults.h"

const QString RealmSource::kSourceKey = QStringLiteral("RealmDataSource");
const QString RealmSource::kClientIdKey = QStringLiteral("APIClientID");
const QString RealmSource::kApiBaseKey = QStringLiteral("APIBaseURL");
const QString RealmSource::kTokenUrlKey = QStringLiteral("APITokenURL");
const QString RealmSource::kServerUrlKey = QStringLiteral("ServerURL");

RealmSource RealmSource::fromSettings(const UserDefaults &defaults)
{
    RealmSource source;
    const QString kind = defaults.string(kSourceKey).trimmed();
    // Only an explicit "api" leaves the server: a stored ServerURL alone, or a value this version
    // does not know, keeps the feed every earlier version read.
    source.kind = kind == QLatin1String("api") ? Kind::Api : Kind::Server;
    // An empty ServerURL points nowhere the player chose: the built-in server answers for it.
    source.chosen = defaults.contains(kSourceKey) || !defaults.string(kServerUrlKey).trimmed().isEmpty();
    source.clientId = defaults.string(kClientIdKey).trimmed();
    source.apiBase = defaults.string(kApiBaseKey).trimmed();
    source.tokenUrl = defaults.string(kTokenUrlKey).trimmed();
    return source;
}

RealmSource RealmSource::fromSettings()
{
    return fromSettings(UserDefaults::standard());
}

QString RealmSource::regionCode(int region)
{
    return region == 0 ? QStringLiteral("us") : QStringLiteral("eu");
}

QUrl RealmSource::apiBaseFor(const QString &region) const
{
    return QUrl(apiBase.isEmpty() ? GameDataApi::defaultApiBase(region) : apiBase, QUrl::StrictMode);
}

QUrl RealmSource::tokenAddress() const
{
    return QUrl(tokenUrl.isEmpty() ? GameDataApi::defaultTokenUrl() : tokenUrl, QUrl::StrictMode);
}

QString RealmSource::apiSecretAccount(const QString &clientId)
{
    return QStringLiteral("api:") + clientId;
}
