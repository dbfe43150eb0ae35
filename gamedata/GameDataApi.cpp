/*
 * Builds the API's request addresses and reads the Retry-After value of a rate-limited answer;
 * none of these functions keeps state.
 */
#include "gamedata/GameDataApi.h"

#include <algorithm>

namespace GameDataApi {

QString defaultApiBase(const QString &region)
{
    return QStringLiteral("https://%1.api.blizzard.com").arg(region);
}

QString defaultTokenUrl()
{
    return QStringLiteral("https://oauth.battle.net/token");
}

QString searchUrl(const QString &base, const QString &region, int page)
{
    QString root = base;
    // Any number of trailing slashes is stripped, so either form of base gives one slash before
    // the path.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return QStringLiteral("%1/data/wow/search/connected-realm?namespace=dynamic-%2&locale=en_US&orderby=id&_page=%3")
        .arg(root, region)
        .arg(page);
}

std::optional<qint64> retryAfterSeconds(const QByteArray &value, const QDateTime &now)
{
    bool isNumber = false;
    const qint64 seconds = value.trimmed().toLongLong(&isNumber);
    // A number is tried first: "120" gives 120, while a negative number gives nullopt instead of
    // being tried as a date.
    if (isNumber)
        return seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
    // HTTP dates end in "GMT", which Qt's RFC 2822 reading does not take as an offset.
    QString text = QString::fromLatin1(value.trimmed());
    if (text.endsWith(QLatin1String(" GMT")))
        text = text.chopped(3) + QStringLiteral("+0000");
    const QDateTime date = QDateTime::fromString(text, Qt::RFC2822Date);
    if (date.isValid())
        return std::max<qint64>(now.secsTo(date), 0);
    return std::nullopt;
}

} // namespace GameDataApi
