// tarnwick-status: prints the realm status feed of a region the way the status menu shows it.
// Exit codes: 0 the feed was fetched and read, 1 fetch or read failed, 2 bad usage, 3 the named
// server is not in the feed.

#include "FeedReader.h"
#include "StatusReport.h"

#include <HttpFetch.h>
#include <MakerServer.h>
#include <UserDefaults.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>
#include <cstdio>

namespace {

enum Exit { Ok = 0, FetchFailed = 1, Usage = 2, NotFound = 3 };

QString feedPath(int region)
{
    return region == 0 ? QStringLiteral("/tarnwick/us.xml") : QStringLiteral("/tarnwick/eu.xml");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-status"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the realm groups and servers of a region with each server's load and type, or one "
                       "server's line.\nExit status: 0 feed read, 1 fetch or read failed, 2 bad usage, 3 no such "
                       "server."));
    parser.addHelpOption();
    const QCommandLineOption serverOption(QStringLiteral("server"),
        QStringLiteral("Base URL of the web server (default: the stored ServerURL)."), QStringLiteral("URL"));
    const QCommandLineOption regionOption(
        QStringLiteral("region"), QStringLiteral("us or eu (default: the stored Region)."), QStringLiteral("us|eu"));
    parser.addOption(serverOption);
    parser.addOption(regionOption);
    parser.addPositionalArgument(
        QStringLiteral("NAME"), QStringLiteral("Show only this server."), QStringLiteral("[NAME]"));
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList names = parser.positionalArguments();
    if (names.size() > 1) {
        err << "tarnwick-status: give at most one server name (quote names with spaces)\n";
        return Usage;
    }

    int region = 0;
    if (parser.isSet(regionOption)) {
        const QString value = parser.value(regionOption).toLower();
        if (value != QLatin1String("us") && value != QLatin1String("eu")) {
            err << "tarnwick-status: --region takes us or eu\n";
            return Usage;
        }
        region = value == QLatin1String("us") ? 0 : 1;
    } else {
        region = UserDefaults::standard().integer(QStringLiteral("Region")) == 0 ? 0 : 1;
    }

    QString base = MakerServer::baseUrl();
    if (parser.isSet(serverOption)) {
        base = parser.value(serverOption);
        const QUrl parsed(base, QUrl::StrictMode);
        if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
            || parsed.host().isEmpty()) {
            err << "tarnwick-status: --server needs an http or https URL\n";
            return Usage;
        }
    }
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base + feedPath(region));

    HttpFetch::Options options;
    options.timeout = std::chrono::seconds(20);
    const HttpFetch::Result fetched = HttpFetch::get(url, options);
    if (!fetched.body) {
        err << "tarnwick-status: could not fetch " << url.toString() << ": " << fetched.error << '\n';
        return FetchFailed;
    }

    StatusReport report;
    FeedReader reader(&report);
    const bool wellFormed = reader.parse(*fetched.body);
    if (!wellFormed || !report.sawFeed()) {
        err << "tarnwick-status: " << url.toString() << " is not a readable realm status feed"
            << (reader.lastError().isEmpty() ? QString() : QStringLiteral(": ") + reader.lastError()) << '\n';
        return FetchFailed;
    }
    report.finish(reader);

    if (!names.isEmpty()) {
        const StatusReport::Server *server = report.find(names.first());
        if (!server) {
            err << "tarnwick-status: no server named \"" << names.first() << "\" in " << url.toString() << '\n';
            return NotFound;
        }
        out << StatusReport::serverLine(*server, report.updatedLine()) << '\n';
        return Ok;
    }
    out << report.listing();
    return Ok;
}
