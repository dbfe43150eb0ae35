/*
 * Turns the server's argument list into a ServerOptions, or into a message with an exit status,
 * and builds the address the server is reached at. parseCommandLine registers every option with a
 * QCommandLineParser, lets it split the arguments, then checks each value itself before checking
 * combinations across options. Every refusal goes through failure(), which appends the usage text
 * and sets exit status 2, and parseError rewords the parser's own complaints.
 */
#include "server/ServerOptions.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <utility>

QString ServerOptions::baseUrl() const
{
    const QString host
        = listenAddress.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(listenAddress) : listenAddress;
    // The first arg call fills %1 and %2 together, and the second fills %3 with the port.
    return QStringLiteral("%1://%2:%3").arg(tls() ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port);
}

QString usageText()
{
    return QStringLiteral(
        "usage: tarnwick-server [--listen ADDRESS] [--port N] [--feeds DIR] [--data DIR]\n"
        "                       [--seed N] [--demo-days N] [--update-version V --update-url URL]\n"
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
        "  --demo-days N      days of the demo's history written at the first start (1 to 366,\n"
        "                     default 7)\n"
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
    // options stays nullopt, so the caller prints the message, complaint first and usage after,
    // and exits with 2.
    ParsedCommandLine result;
    result.message = message + QLatin1Char('\n') + usageText();
    result.exitCode = 2;
    return result;
}

// https anywhere; plain http, which would carry the API secret in clear, only to this machine.
bool isHttpUrl(const QString &text)
{
    // StrictMode refuses loosely formed text, and a URL without a host is refused before its
    // scheme is looked at.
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
    // Each part is trimmed and lower-cased, then must be 2 to 8 letters and new. " US, eu" gives
    // us and eu, while "us,us", "us," or empty text give nullopt, since an empty part fails the
    // pattern.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QString region = part.trimmed().toLower();
        if (!regionName.match(region).hasMatch() || regions.contains(region))
            return std::nullopt;
        regions.append(region);
    }
    return regions;
}

// The parser's complaint in this program's words, naming the argument as it was written: the
// first option it does not know, else the last one, whose value is missing.
QString parseError(
    const QCommandLineParser &parser, const QList<QCommandLineOption> &options, const QStringList &arguments)
{
    // The returned pointer refers into options, which outlives every use of it here.
    const auto find = [&options](const QString &name) -> const QCommandLineOption * {
        for (const QCommandLineOption &option : options) {
            if (option.names().contains(name))
                return &option;
        }
        return nullptr;
    };
    // Starts at 1 because index 0 is the program name; "--" ends option scanning, and a lone "-"
    // counts as a plain argument.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QStringLiteral("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')) || argument == QStringLiteral("-"))
            continue;
        const bool isLong = argument.startsWith(QStringLiteral("--"));
        // Drops the dashes and any "=value", so "--port=80" gives "port".
        const QString name = argument.section(QLatin1Char('='), 0, 0).mid(isLong ? 2 : 1);
        // Short forms are looked up only when a single letter, so "-abc" is reported as unknown,
        // just as written.
        const QCommandLineOption *option = isLong || name.size() == 1 ? find(name) : nullptr;
        if (!option)
            return QStringLiteral("unknown option: %1").arg(argument);
        // Flags have no value name, and a value after '=' needs no next argument. Otherwise the
        // next argument is taken as the value and skipped over, so in "--port --feeds" the scan
        // treats "--feeds" as the port.
        if (option->valueName().isEmpty() || argument.contains(QLatin1Char('=')))
            continue;
        // Since any following argument is taken as a value, only the last argument can lack one:
        // "--data" at the end gives "missing value after --data".
        if (i + 1 >= arguments.size())
            return QStringLiteral("missing value after %1").arg(argument);
        ++i;
    }
    // When the scan finds nothing to report, the parser's own text is used.
    return parser.errorText();
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList &arguments)
{
    // The options and the usage text are the operator's interface (the systemd unit, the manual
    // page, scripts): their names, the messages below and exit status 2 stay as they are.
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption listCrashes(QStringLiteral("list-crashes"));
    // Every valued option gets a value name, which parseError uses to tell them from the two
    // flags.
    const auto valued = [](const char *name) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    };
    const QCommandLineOption listen
        = valued("listen"),
        port = valued("port"), feeds = valued("feeds"), data = valued("data"), seed = valued("seed"),
        demoDays = valued("demo-days"), updateVersion = valued("update-version"), updateUrl = valued("update-url"),
        source = valued("source"), regions = valued("regions"), apiCredentials = valued("api-credentials"),
        apiBase = valued("api-base"), tokenUrl = valued("token-url"), database = valued("database"),
        trustedProxy = valued("trusted-proxy"), connectionsPerAddress = valued("connections-per-address"),
        tlsCert = valued("tls-cert"), tlsKey = valued("tls-key");
    const QList<QCommandLineOption> options { help, listCrashes, listen, port, feeds, data, seed, demoDays,
        updateVersion, updateUrl, source, regions, apiCredentials, apiBase, tokenUrl, database, trustedProxy,
        connectionsPerAddress, tlsCert, tlsKey };
    parser.addOptions(options);

    // Parsing is checked before --help, so "--help --bogus" reports the unknown option instead of
    // printing help.
    if (!parser.parse(arguments))
        return failure(parseError(parser, options, arguments));
    // Help yields the usage text with status 0 and no options, so the caller prints it and exits;
    // positional arguments are checked only after this.
    if (parser.isSet(help)) {
        ParsedCommandLine parsed;
        parsed.message = usageText();
        return parsed;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("unknown option: %1").arg(parser.positionalArguments().constFirst()));

    ServerOptions result;
    result.listCrashes = parser.isSet(listCrashes);
    // Each option given more than once is checked each time; the last one counts.
    for (const QString &value : parser.values(listen)) {
        if (value.isEmpty())
            return failure(QStringLiteral("empty listen address"));
        result.listenAddress = value;
    }
    for (const QString &value : parser.values(port)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        // 0 is accepted and means any free port; a non-number or a value outside 0 to 65535 fails.
        if (!ok || number < 0 || number > 65535)
            return failure(QStringLiteral("invalid port: %1").arg(value));
        result.port = number;
    }
    // QCommandLineParser::value returns the last value of a repeated option, matching the
    // last-one-counts rule of the loops.
    if (parser.isSet(feeds))
        result.feedsDir = parser.value(feeds);
    if (parser.isSet(data))
        result.dataDir = parser.value(data);
    for (const QString &value : parser.values(seed)) {
        bool ok = false;
        result.seed = value.toULongLong(&ok);
        if (!ok)
            return failure(QStringLiteral("invalid seed: %1").arg(value));
    }
    for (const QString &value : parser.values(demoDays)) {
        bool ok = false;
        result.demoDays = value.toInt(&ok);
        // The accepted range is 1 to 366 inclusive.
        if (!ok || result.demoDays < 1 || result.demoDays > 366)
            return failure(QStringLiteral("invalid number of demo days: %1").arg(value));
    }
    if (parser.isSet(updateVersion))
        result.updateVersion = parser.value(updateVersion);
    if (parser.isSet(updateUrl))
        result.updateUrl = parser.value(updateUrl);
    for (const QString &value : parser.values(source)) {
        // Only the exact lower-case words pass; "API" is refused.
        if (value != QStringLiteral("demo") && value != QStringLiteral("api"))
            return failure(QStringLiteral("--source takes demo or api"));
        result.source = value;
    }
    for (const QString &value : parser.values(regions)) {
        const std::optional<QStringList> list = parseRegions(value);
        if (!list)
            return failure(QStringLiteral("invalid region list: %1").arg(value));
        result.regions = *list;
    }
    if (parser.isSet(apiCredentials))
        result.apiCredentialsFile = parser.value(apiCredentials);
    // Both URL options share one check through pairs of option and target field; the message names
    // the option by its first name, e.g. "--api-base needs an http or https URL".
    for (const auto &[option, field] :
        { std::pair { &apiBase, &result.apiBase }, std::pair { &tokenUrl, &result.tokenUrl } }) {
        for (const QString &value : parser.values(*option)) {
            if (!isHttpUrl(value)) {
                return failure(QStringLiteral("--%1 needs an http or https URL (plain http only to this machine)")
                                   .arg(option->names().constFirst()));
            }
            *field = value;
        }
    }
    for (const QString &value : parser.values(database)) {
        if (!value.startsWith(QStringLiteral("postgresql://")) && !value.startsWith(QStringLiteral("postgres://")))
            return failure(QStringLiteral("--database takes a postgresql:// URI"));
        result.database = value;
    }
    // Each --trusted-proxy adds to the list instead of replacing it, and the address is stored in
    // QHostAddress's own text form.
    for (const QString &value : parser.values(trustedProxy)) {
        const QHostAddress address(value);
        if (address.isNull())
            return failure(QStringLiteral("--trusted-proxy takes an IP address: %1").arg(value));
        result.trustedProxies.append(address.toString());
    }
    for (const QString &value : parser.values(connectionsPerAddress)) {
        bool ok = false;
        const int count = value.toInt(&ok);
        // At least 1 is required; no upper bound is set here.
        if (!ok || count < 1)
            return failure(QStringLiteral("invalid connection count: %1").arg(value));
        result.connectionsPerAddress = count;
    }
    if (parser.isSet(tlsCert))
        result.tlsCertificate = parser.value(tlsCert);
    if (parser.isSet(tlsKey))
        result.tlsKey = parser.value(tlsKey);

    // The combination checks run after every value is read, so they see each option's last value;
    // the first one that fails is reported.
    if (result.updateVersion.isEmpty() != result.updateUrl.isEmpty())
        return failure(QStringLiteral("--update-version and --update-url go together"));
    const bool api = result.source == QStringLiteral("api");
    if (api && !result.feedsDir.isEmpty())
        return failure(QStringLiteral("--feeds and --source api exclude each other"));
    // The API-only options are refused whenever the source is not api, with or without --feeds.
    if (!api && (!result.apiCredentialsFile.isEmpty() || !result.apiBase.isEmpty() || !result.tokenUrl.isEmpty()))
        return failure(QStringLiteral("--api-credentials, --api-base and --token-url need --source api"));
    // Only the demo generator limits regions to us and eu; with --feeds any list that passed
    // parseRegions is accepted.
    if (!api && result.feedsDir.isEmpty()) {
        for (const QString &region : result.regions) {
            if (region != QStringLiteral("us") && region != QStringLiteral("eu"))
                return failure(QStringLiteral("the demo generator knows the regions us and eu only"));
        }
    }
    // Listing reads the store, so it needs a data folder or a database.
    if (result.listCrashes && result.dataDir.isEmpty() && result.database.isEmpty())
        return failure(QStringLiteral("--list-crashes needs --data or --database"));
    // tls() looks only at the certificate, so the key is required to come with it, and the other
    // way round.
    if (result.tlsCertificate.isEmpty() != result.tlsKey.isEmpty())
        return failure(QStringLiteral("--tls-cert and --tls-key go together"));
    ParsedCommandLine parsed;
    parsed.options = result;
    return parsed;
}
