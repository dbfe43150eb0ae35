#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// Where the Game Data API answers by default, and the one request both readers of it make: a page
// of a region's connected-realm search, ordered by id so pages do not shift between reads.
namespace GameDataApi {

// https://{region}.api.blizzard.com
QString defaultApiBase(const QString &region);
QString defaultTokenUrl();
// The search page's address under base (with or without a trailing "/").
QString searchUrl(const QString &base, const QString &region, int page);
// A 429's Retry-After as seconds from now: delay-seconds or an HTTP date; nullopt when it is
// neither.
std::optional<qint64> retryAfterSeconds(const QByteArray &value, const QDateTime &now);

} // namespace GameDataApi
