#include "ServerOptions.h"

QString ServerOptions::baseUrl() const
{
    const QString host
        = listenAddress.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(listenAddress) : listenAddress;
    return QStringLiteral("%1://%2:%3").arg(tls() ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port);
}

QString usageText()
{
    return QStringLiteral("usage: tarnwick-server [--listen ADDRESS] [--port N] [--feeds DIR] [--data DIR]\n"
                          "                       [--seed N] [--update-version V --update-url URL]\n"
                          "                       [--database URI] [--tls-cert FILE --tls-key FILE]\n"
                          "       tarnwick-server --data DIR --list-crashes\n"
                          "  --listen ADDRESS   address to listen on (default 127.0.0.1)\n"
                          "  --port N           port to listen on, 0 for any free port (default 8088)\n"
                          "  --feeds DIR        serve DIR/us.xml and DIR/eu.xml, read again whenever they change;\n"
                          "                     without it a demo generator serves changing realm lists\n"
                          "  --data DIR         folder for the update list, crash reports and the database\n"
                          "  --seed N           seed of the demo generator (default 1)\n"
                          "  --update-version V newest version announced by /updates/write.php\n"
                          "  --update-url URL   its download page\n"
                          "  --database URI     keep the friends records in PostgreSQL (postgresql://...),\n"
                          "                     shared by every server given the same URI\n"
                          "  --tls-cert FILE    serve https with this PEM certificate (chain)\n"
                          "  --tls-key FILE     and this PEM private key\n"
                          "  --list-crashes     print the crash reports kept in the data folder, newest last\n");
}

namespace {

ParsedCommandLine failure(const QString &message)
{
    ParsedCommandLine result;
    result.message = message + QLatin1Char('\n') + usageText();
    result.exitCode = 2;
    return result;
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
        } else if (flag == QStringLiteral("--database")) {
            if (!value.startsWith(QStringLiteral("postgresql://")) && !value.startsWith(QStringLiteral("postgres://")))
                return failure(QStringLiteral("--database takes a postgresql:// URI"));
            options.database = value;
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
    if (options.listCrashes && options.dataDir.isEmpty())
        return failure(QStringLiteral("--list-crashes needs --data"));
    if (options.tlsCertificate.isEmpty() != options.tlsKey.isEmpty())
        return failure(QStringLiteral("--tls-cert and --tls-key go together"));
    ParsedCommandLine result;
    result.options = options;
    return result;
}
