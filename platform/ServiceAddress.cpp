/*
 * Builds service addresses from one base URL: the stored ServerURL setting when it parses strictly
 * as http or https with a host, else the compile-time default. url() appends a path to that base,
 * and carriesSecretsSafely() judges whether an address may receive secrets.
 */
#include "platform/ServiceAddress.h"

#include "platform/UserDefaults.h"

#include <QHostAddress>

namespace ServiceAddress {

QString builtInBaseUrl()
{
    return QStringLiteral(TARNWICK_SERVER_URL);
}

QString baseUrl(const UserDefaults &defaults)
{
    const QString stored = defaults.string(QStringLiteral("ServerURL")).trimmed();
    const QUrl parsed(stored, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty()
        && (parsed.scheme() == QStringLiteral("http") || parsed.scheme() == QStringLiteral("https")))
        return stored;
    return builtInBaseUrl();
}

QString baseUrl()
{
    return baseUrl(UserDefaults::standard());
}

QUrl url(const QString &pathAndQuery, const UserDefaults &defaults)
{
    QString base = baseUrl(defaults);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + pathAndQuery, QUrl::TolerantMode);
}

QUrl url(const QString &pathAndQuery)
{
    return url(pathAndQuery, UserDefaults::standard());
}

bool carriesSecretsSafely(const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty())
        return false;
    const QString scheme = address.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    if (scheme != QStringLiteral("http"))
        return false;
    const QString host = address.host().toLower();
    if (host == QStringLiteral("localhost"))
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

} // namespace ServiceAddress
