/*
 * Answers the preferences' check by asking the chosen source once and turning what came back into
 * a connected flag and one sentence for the player. run picks checkServer or checkApi by the
 * source's kind. The server path builds the feed address itself, fetches it and reads the body
 * with a FeedReader into a throwaway StatusReport. The API path hands the whole exchange to a
 * fresh DirectRealmSource and maps its outcome onto a message. Both successful paths end in
 * connected, so the realm count and region read the same either way.
 */
#include "core/RealmSourceCheck.h"

#include "core/DirectRealmSource.h"
#include "core/FeedReader.h"
#include "core/StatusReport.h"
#include "platform/HttpFetch.h"

#include <QCoreApplication>
#include <QUrl>

namespace RealmSourceCheck {

namespace {

// %n chooses the plural form from realms and %1 takes the region's name, so 12 realms in region 0
// read as "Connected: 12 realm(s) in the United States" in the untranslated text.
Result connected(int realms, int region)
{
    return { true,
        QCoreApplication::translate("RealmSourceCheck", "Connected: %n realm(s) in %1", "region", realms)
            .arg(regionName(region)) };
}

Result unreachable(const QString &host, const QString &reason)
{
    return { false,
        QCoreApplication::translate("RealmSourceCheck", "Could not reach %1: %2", "host, reason").arg(host, reason) };
}

Result checkServer(const Request &request)
{
    // Trailing slashes are dropped so the base joins the feed path with exactly one slash; a base
    // ending in "//" loses both before "/tarnwick/us.xml" is added.
    QString base = request.serverUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(
        base + (request.region == 0 ? QStringLiteral("/tarnwick/us.xml") : QStringLiteral("/tarnwick/eu.xml")));
    // A text without a host, or with any scheme but http or https, is refused before any request
    // goes out.
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return { false,
            QCoreApplication::translate("RealmSourceCheck", "This is not a web address: %1").arg(request.serverUrl) };
    HttpFetch::Options options;
    options.timeout = request.timeout;
    const HttpFetch::Result result = HttpFetch::get(url, options);
    // Status 0 means no HTTP answer came at all, so the reason is worded by DirectRealmSource from
    // the fetch result and the timeout this request used.
    if (result.status == 0)
        return unreachable(url.host(), DirectRealmSource::describeNoAnswer(result, request.timeout));
    const QString notAFeed
        = QCoreApplication::translate("RealmSourceCheck", "This server answered, but not with a realm feed");
    // A reply without a body still carries its HTTP status, which the message shows.
    if (!result.body) {
        return { false,
            QCoreApplication::translate("RealmSourceCheck", "This server answered, but not with a realm feed (HTTP %1)")
                .arg(result.status) };
    }
    StatusReport report;
    FeedReader reader(&report);
    // The document must both parse and have opened a feed in the report; a well-formed document of
    // another kind fails here.
    if (!reader.parse(*result.body) || !report.sawFeed())
        return { false, notAFeed };
    const int realms = int(reader.serversSnapshot().size());
    // A feed with no realms counts as a failure, not as connected.
    if (realms == 0)
        return { false,
            QCoreApplication::translate(
                "RealmSourceCheck", "This server answered with a realm feed, but it lists no realms") };
    return connected(realms, request.region);
}

Result checkApi(const Request &request)
{
    DirectRealmSource source;
    source.setTimeout(request.timeout);
    // The region number becomes the code the API path expects, "us" for 0 and "eu" for any other.
    const DirectRealmSource::Answer answer
        = source.read(request.source, request.secret, RealmSource::regionCode(request.region));
    using Outcome = DirectRealmSource::Outcome;
    switch (answer.outcome) {
    case Outcome::Read:
        return connected(answer.realms, request.region);
    case Outcome::Refused:
        return { false, QCoreApplication::translate("RealmSourceCheck", "The API refused this client ID or secret") };
    case Outcome::Unreachable:
        return unreachable(answer.host, answer.reason);
    case Outcome::NotApi:
        return { false,
            QCoreApplication::translate("RealmSourceCheck", "This address answered, but not as the Game Data API (%1)")
                .arg(answer.error) };
    case Outcome::RateLimited:
        return { false,
            QCoreApplication::translate(
                "RealmSourceCheck", "The API asks to wait: too many requests for this client just now") };
    case Outcome::ServerError:
        return { false,
            QCoreApplication::translate(
                "RealmSourceCheck", "The API answered with an error of its own; try again in a few minutes") };
    case Outcome::Paused:
        return { false, QCoreApplication::translate("RealmSourceCheck", "Waiting for the API's pause to end") };
    case Outcome::Unsafe:
        return { false,
            QCoreApplication::translate(
                "RealmSourceCheck", "Tarnwick sends the secret only over https (plain http only to this computer)") };
    case Outcome::NoCredentials:
        return { false,
            QCoreApplication::translate("RealmSourceCheck", "Enter the client ID and the client secret first") };
    }
    // Reached only for an outcome outside the listed cases; the answer's own error text is shown
    // then.
    return { false, answer.error };
}

} // namespace

QString regionName(int region)
{
    return region == 0 ? QCoreApplication::translate("RealmSourceCheck", "the United States")
                       : QCoreApplication::translate("RealmSourceCheck", "Europe");
}

Result run(const Request &request)
{
    // Every kind other than Api is checked as a server feed.
    return request.source.kind == RealmSource::Kind::Api ? checkApi(request) : checkServer(request);
}

} // namespace RealmSourceCheck
