#include "server/ServerOptions.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

QString ServerOptions::baseUrl() const
{
    const QString host
        = listenAddress.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(listenAddress) : listenAddress;
    return QStringLiteral("%1://%2:%3").arg(tls() ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port);
}

QString usageText()
{
    return QStringLiteral(
        "usage: tarnwick-server [--listen ADDRESS] [--port N] [--feeds DIR] [--data DIR]\n"
        "                       [--seed N] [--update-version V --update-url URL]\n"
        "                       [--database URI] [--tls-cert FILE --tls-key FILE]\n"
        "                       [--source demo|api] [--regions us,eu] [--api-credentials FILE]\n"
        "                       [--api-base URL] [--token-url URL]\n"
        "                       [--trusted-proxy ADDRESS]... [--connections-per-address N]\n"
        "       tarnwick-server (--data DIR | --database URI) --list-crashes\n"
        "  --listen ADDRESS   address to listen on (default 127.0.0.1)\n"
        "  --port N           port to listen on, 0 for any free port (default 8088)\n"
        "  --feeds DIR        serve DIR/us.xml and DIR/eu.xml, read again whenever they change;\n"
        "                     without it a demo generator serves changing realm lists\n"
        "  --data DIR         folder for the update list, crash reports and the database\n"
        "  --seed N           seed of the demo generator (default 1)\n"
        "  --update-version V newest version announced by /updates/write.php\n"
        "  --update-url URL   its download page\n"
        "  --database URI     keep the friends records, crash reports and update checks in\n"
        "                     PostgreSQL (postgresql://...),\n"
        "                     shared by every server given the same URI\n"
        "  --tls-cert FILE    serve https with this PEM certificate (chain)\n"
        "  --tls-key FILE     and this PEM private key\n"
        "  --list-crashes     print the crash reports kept in the store, newest last\n"
        "  --source demo|api  where the feeds come from without --feeds: the demo generator\n"
        "                     (default) or the Battle.net Game Data API, polled once a minute\n"
        "  --regions LIST     regions served as /tarnwick/REGION.xml (default us,eu)\n"
        "  --api-credentials FILE  lines client_id=... and client_secret=...; without it the\n"
        "                     variables TARNWICK_API_CLIENT_ID and TARNWICK_API_CLIENT_SECRET\n"
        "  --api-base URL     one API host for every region (default https://REGION.api.blizzard.com)\n"
        "  --token-url URL    OAuth token endpoint (default https://oauth.battle.net/token)\n"
        "                     (plain http only to this machine)\n"
        "  --trusted-proxy ADDRESS  a reverse proxy (its IP address) whose X-Real-IP, else the\n"
        "                     last hop of X-Forwarded-For, is taken as the client's address;\n"
        "                     may be given more than once\n"
        "  --connections-per-address N  connections open at once from one address (default 256;\n"
        "                     trusted proxies are not counted)\n");
}

namespace {

ParsedCommandLine failure(const QString &message)
{
    ParsedCommandLine result;
    result.message = message + QLatin1Char('\n') + usageText();
    result.exitCode = 2;
    return result;
}

// https anywhere; plain http, which would carry the API secret in clear, only to this machine.
bool isHttpUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QHostAddress host(url.host());
    return url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback()));
}

std::optional<QStringList> parseRegions(const QString &text)
{
    static const QRegularExpression regionName(QStringLiteral("^[a-z]{2,8}$"));
    QStringList regions;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString region = part.trimmed().toLower();
        if (!regionName.match(region).hasMatch() || regions.contains(region))
            return std::nullopt;
        regions.append(region);
    }
    return regions;
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    ServerOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &flag = arguments.at(i);
        if (flag == QStringLiteral("--help") || flag == QStringLiteral("-h")) {
            ParsedCommandLine help;
            help.message = usageText();
            return help;
        }
        if (flag == QStringLiteral("--list-crashes")) {
            options.listCrashes = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return failure(QStringLiteral("missing value after %1").arg(flag));
        const QString value = arguments.at(++i);
        if (flag == QStringLiteral("--listen")) {
            if (value.isEmpty())
                return failure(QStringLiteral("empty listen address"));
            options.listenAddress = value;
        } else if (flag == QStringLiteral("--port")) {
            bool ok = false;
            const int port = value.toInt(&ok);
            if (!ok || port < 0 || port > 65535)
                return failure(QStringLiteral("invalid port: %1").arg(value));
            options.port = port;
        } else if (flag == QStringLiteral("--feeds")) {
            options.feedsDir = value;
        } else if (flag == QStringLiteral("--data")) {
            options.dataDir = value;
        } else if (flag == QStringLiteral("--seed")) {
            bool ok = false;
            options.seed = value.toULongLong(&ok);
            if (!ok)
                return failure(QStringLiteral("invalid seed: %1").arg(value));
        } else if (flag == QStringLiteral("--update-version")) {
            options.updateVersion = value;
        } else if (flag == QStringLiteral("--update-url")) {
            options.updateUrl = value;
        } else if (flag == QStringLiteral("--source")) {
            if (value != QStringLiteral("demo") && value != QStringLiteral("api"))
                return failure(QStringLiteral("--source takes demo or api"));
            options.source = value;
        } else if (flag == QStringLiteral("--regions")) {
            const std::optional<QStringList> regions = parseRegions(value);
            if (!regions)
                return failure(QStringLiteral("invalid region list: %1").arg(value));
            options.regions = *regions;
        } else if (flag == QStringLiteral("--api-credentials")) {
            options.apiCredentialsFile = value;
        } else if (flag == QStringLiteral("--api-base") || flag == QStringLiteral("--token-url")) {
            if (!isHttpUrl(value))
                return failure(
                    QStringLiteral("%1 needs an http or https URL (plain http only to this machine)").arg(flag));
            (flag == QStringLiteral("--api-base") ? options.apiBase : options.tokenUrl) = value;
        } else if (flag == QStringLiteral("--database")) {
            if (!value.startsWith(QStringLiteral("postgresql://")) && !value.startsWith(QStringLiteral("postgres://")))
                return failure(QStringLiteral("--database takes a postgresql:// URI"));
            options.database = value;
        } else if (flag == QStringLiteral("--trusted-proxy")) {
            const QHostAddress address(value);
            if (address.isNull())
                return failure(QStringLiteral("--trusted-proxy takes an IP address: %1").arg(value));
            options.trustedProxies.append(address.toString());
        } else if (flag == QStringLiteral("--connections-per-address")) {
            bool ok = false;
            const int count = value.toInt(&ok);
            if (!ok || count < 1)
                return failure(QStringLiteral("invalid connection count: %1").arg(value));
            options.connectionsPerAddress = count;
        } else if (flag == QStringLiteral("--tls-cert")) {
            options.tlsCertificate = value;
        } else if (flag == QStringLiteral("--tls-key")) {
            options.tlsKey = value;
        } else {
            return failure(QStringLiteral("unknown option: %1").arg(flag));
        }
    }
    if (options.updateVersion.isEmpty() != options.updateUrl.isEmpty())
        return failure(QStringLiteral("--update-version and --update-url go together"));
    const bool api = options.source == QStringLiteral("api");
    if (api && !options.feedsDir.isEmpty())
        return failure(QStringLiteral("--feeds and --source api exclude each other"));
    if (!api && (!options.apiCredentialsFile.isEmpty() || !options.apiBase.isEmpty() || !options.tokenUrl.isEmpty()))
        return failure(QStringLiteral("--api-credentials, --api-base and --token-url need --source api"));
    if (!api && options.feedsDir.isEmpty()) {
        for (const QString &region : options.regions) {
            if (region != QStringLiteral("us") && region != QStringLiteral("eu"))
                return failure(QStringLiteral("the demo generator knows the regions us and eu only"));
        }
    }
    if (options.listCrashes && options.dataDir.isEmpty() && options.database.isEmpty())
        return failure(QStringLiteral("--list-crashes needs --data or --database"));
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty())
        return failure(QStringLiteral("--tls-cert and --tls-key go together"));
    ParsedCommandLine result;
    result.options = options;
    return result;
}
