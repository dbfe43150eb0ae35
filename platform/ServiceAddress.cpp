#include "platform/ServiceAddress.h"

#include "platform/UserDefaults.h"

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

} // namespace ServiceAddress
