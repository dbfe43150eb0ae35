// tarnwick-status: prints the realm status feed of a region the way the status menu shows it, or,
// for panel modules and scripts, one server's state as JSON.
// Exit codes: 0 the feed was read and is fresh, 1 it was read and is stale, 2 it could not be
// fetched or read, 3 the named server is not in the feed (text format), 64 bad usage.
// With RealmDataSource "api" (and no --server) the feed is made from the Game Data API the way the
// tray makes it, with the API client's secret from the keychain.

#include "app/status-tool/HistoryReport.h"
#include "app/status-tool/PanelStatus.h"
#include "core/DirectRealmSource.h"
#include "core/FeedReader.h"
#include "core/GameConfig.h"
#include "core/RealmSource.h"
#include "core/StatusReport.h"

#include "platform/FriendsKeychain.h"
#include "platform/HttpFetch.h"
#include "platform/ServiceAddress.h"
#include "platform/UserDefaults.h"
#include "translations/AppTranslations.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

namespace {

// Fresh, Stale and Unreachable equal PanelStatus::Freshness's values 0, 1 and 2, which exitFor
// relies on.
enum Exit { Fresh = 0, Stale = 1, Unreachable = 2, NotFound = 3, Usage = 64 };
enum class Format { Text, Json, Waybar };

constexpr int kDefaultMaxAgeMinutes = 10;
// As long as the tray waits for the keychain at its start: a locked or absent one must not hold a
// panel module's run for long.
constexpr int kSecretWaitMs = 5000;

// Region 0 is the US feed; any other value reads the EU one.
QString feedPath(int region)
{
    return region == 0 ? QStringLiteral("/tarnwick/us.xml") : QStringLiteral("/tarnwick/eu.xml");
}

// The server Tarnwick's own menu follows, looked up without storing anything: this tool only reads
// the settings.
QString defaultServerName()
{
    const UserDefaults &store = UserDefaults::standard();
    const QVariant stored = store.object(QStringLiteral("defaultServer"));
    // A stored value of any other type is ignored rather than converted, and the name found by
    // GameConfig, then a fixed realm, is used instead.
    if (stored.metaType().id() == QMetaType::QString)
        return stored.toString();
    return GameConfig::findRealmName().value_or(QStringLiteral("Argent Dawn"));
}

// Block characters only where the terminal's locale can show them.
bool localeIsUtf8()
{
    // Adopting the environment's locale for LC_CTYPE first makes nl_langinfo report the terminal's
    // codeset; anything but exactly "UTF-8" gets the ASCII marks.
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// A plain cast, valid only while Freshness keeps the values of Fresh, Stale and Unreachable in
// Exit.
int exitFor(PanelStatus::Freshness state)
{
    return static_cast<int>(state);
}

// The API client's secret as the tray reads it: the keychain item of the friends service, account
// "api:" and the client ID. Empty with the reason in *why when there is none to be had.
QString secretFromKeychain(const QString &clientId, QString *why)
{
    // Waits in a local event loop until the keychain reports this account loaded or kSecretWaitMs
    // pass, whichever comes first.
    const QString account = RealmSource::apiSecretAccount(clientId);
    FriendsKeychain keychain;
    QEventLoop loop;
    // The keychain may report other accounts; only this one ends the wait.
    QObject::connect(&keychain, &FriendsKeychain::loaded, &loop, [&](const QString &which) {
        if (which == account)
            loop.quit();
    });
    QTimer::singleShot(kSecretWaitMs, &loop, &QEventLoop::quit);
    keychain.load(account);
    // Checked before exec so that an answer which arrived during load() does not leave the loop
    // waiting for the timer.
    if (!keychain.isLoaded(account))
        loop.exec();
    const QString secret = keychain.password(account);
    if (!secret.isEmpty())
        return secret;
    // Three causes, told apart in order: no answer in time, an answer with no secret for the
    // client, or a read that failed.
    if (!keychain.isLoaded(account)) {
        const int seconds = kSecretWaitMs / 1000;
        *why = QCoreApplication::translate(
            "StatusTool", "the keychain did not answer within %n second(s)", nullptr, seconds);
    } else if (keychain.isKnownAbsent(account) || keychain.hasItem(account)) {
        *why = QCoreApplication::translate(
            "StatusTool", "the keychain holds no secret of the API client \"%1\" (enter it in Tarnwick's preferences)")
                   .arg(clientId);
    } else {
        *why = QCoreApplication::translate("StatusTool", "the keychain could not be read");
    }
    return {};
}

// What a reading of the API that gave no feed says to the player.
QString directFailure(const DirectRealmSource::Answer &answer, const QString &clientId)
{
    // Any outcome not named here, other than Read, gets the "no realm list" message with the API's
    // error.
    switch (answer.outcome) {
    case DirectRealmSource::Outcome::Refused:
        return QCoreApplication::translate("StatusTool", "the API refused the client \"%1\" or its secret (%2)")
            .arg(clientId, answer.error);
    case DirectRealmSource::Outcome::Unreachable:
        return QCoreApplication::translate("StatusTool", "%1 did not answer: %2").arg(answer.host, answer.reason);
    case DirectRealmSource::Outcome::Unsafe:
        return QCoreApplication::translate("StatusTool", "the API client's secret would travel readable: %1")
            .arg(answer.error);
    default:
        return QCoreApplication::translate("StatusTool", "the API gave no realm list: %1").arg(answer.error);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-status"));
    AppTranslations::install();

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("StatusTool",
        "Prints the realm groups and servers of a region with each server's load and type, or one "
        "server's line; as JSON, one server's state for panel modules.\nExit status: 0 fresh feed, "
        "1 stale feed, 2 feed not fetched or not readable, 3 no such server, 64 bad usage."));
    parser.addHelpOption();
    const QCommandLineOption serverOption(QStringLiteral("server"),
        QCoreApplication::translate("StatusTool", "Base URL of the web server (default: the stored ServerURL)."),
        QStringLiteral("URL"));
    const QCommandLineOption regionOption(QStringLiteral("region"),
        QCoreApplication::translate("StatusTool", "us or eu (default: the stored Region)."), QStringLiteral("us|eu"));
    const QCommandLineOption formatOption(QStringLiteral("format"),
        QCoreApplication::translate("StatusTool",
            "text (default), json (the whole feed and one server's state) or waybar (one line for a "
            "waybar custom module with return-type json)."),
        QStringLiteral("text|json|waybar"), QStringLiteral("text"));
    const QCommandLineOption maxAgeOption(QStringLiteral("max-age"),
        QCoreApplication::translate("StatusTool", "A feed older than this many minutes is stale (default %1).")
            .arg(kDefaultMaxAgeMinutes),
        QStringLiteral("MINUTES"), QString::number(kDefaultMaxAgeMinutes));
    parser.addOption(serverOption);
    parser.addOption(regionOption);
    parser.addOption(formatOption);
    parser.addOption(maxAgeOption);
    const QCommandLineOption historyOption(QStringLiteral("history"),
        QCoreApplication::translate("StatusTool",
            "The last 7 days of this realm, from the server's history: a row per day, a character per "
            "hour (text), or its intervals (json)."),
        QStringLiteral("REALM"));
    parser.addOption(historyOption);
    parser.addPositionalArgument(QStringLiteral("NAME"),
        QCoreApplication::translate(
            "StatusTool", "Show only this server (JSON formats: the server to report; default the default server)."),
        QStringLiteral("[NAME]"));
    // Unknown options or missing values end with 64 before anything is fetched.
    if (!parser.parse(app.arguments())) {
        QTextStream(stderr) << "tarnwick-status: " << parser.errorText() << '\n';
        return Usage;
    }
    // showHelp prints the help and ends the process with status 0.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList names = parser.positionalArguments();
    if (names.size() > 1) {
        err << "tarnwick-status: "
            << QCoreApplication::translate("StatusTool", "give at most one server name (quote names with spaces)")
            << '\n';
        return Usage;
    }

    Format format = Format::Text;
    const QString formatName = parser.value(formatOption);
    if (formatName == QLatin1String("json")) {
        format = Format::Json;
    } else if (formatName == QLatin1String("waybar")) {
        format = Format::Waybar;
    } else if (formatName != QLatin1String("text")) {
        err << "tarnwick-status: " << QCoreApplication::translate("StatusTool", "--format takes text, json or waybar")
            << '\n';
        return Usage;
    }

    bool maxAgeIsNumber = false;
    // Zero is accepted: only a feed stamped this second or later is then fresh, since any positive
    // age exceeds 0 minutes.
    const int maxAgeMinutes = parser.value(maxAgeOption).toInt(&maxAgeIsNumber);
    if (!maxAgeIsNumber || maxAgeMinutes < 0) {
        err << "tarnwick-status: " << QCoreApplication::translate("StatusTool", "--max-age takes a number of minutes")
            << '\n';
        return Usage;
    }
    const std::chrono::minutes maxAge(maxAgeMinutes);

    int region = 0;
    // --region is matched without regard to case. Without it, a stored Region of 0 means us and
    // any other value eu.
    if (parser.isSet(regionOption)) {
        const QString value = parser.value(regionOption).toLower();
        if (value != QLatin1String("us") && value != QLatin1String("eu")) {
            err << "tarnwick-status: " << QCoreApplication::translate("StatusTool", "--region takes us or eu") << '\n';
            return Usage;
        }
        region = value == QLatin1String("us") ? 0 : 1;
    } else {
        region = UserDefaults::standard().integer(QStringLiteral("Region")) == 0 ? 0 : 1;
    }

    QString base = ServiceAddress::baseUrl();
    if (parser.isSet(serverOption)) {
        base = parser.value(serverOption);
        const QUrl parsed(base, QUrl::StrictMode);
        // StrictMode parsing plus the scheme and host checks turn away relative paths and other
        // schemes before any request.
        if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))
            || parsed.host().isEmpty()) {
            err << "tarnwick-status: "
                << QCoreApplication::translate("StatusTool", "--server needs an http or https URL") << '\n';
            return Usage;
        }
    }
    // Trailing slashes are dropped so the paths appended below, which start with '/', never double
    // them.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // An explicit --server asks that server, whatever the profile reads.
    const RealmSource source = RealmSource::fromSettings();
    const bool direct = source.kind == RealmSource::Kind::Api && !parser.isSet(serverOption);
    // Refused with 2, not 64: the options are well formed, but this profile has no source that
    // keeps a history.
    if (parser.isSet(historyOption) && direct) {
        // The history is what a Tarnwick server kept of its feed; the API has none to give.
        err << "tarnwick-status: "
            << QCoreApplication::translate("StatusTool",
                   "--history needs a Tarnwick server: this profile reads the Game Data API directly, which keeps "
                   "no history (give --server URL to ask a server)")
            << '\n';
        return Unreachable;
    }
    if (parser.isSet(historyOption)) {
        const QString realm = parser.value(historyOption);
        // The history takes its realm from --history, so a positional NAME or the waybar format is
        // a usage error.
        if (realm.isEmpty() || format == Format::Waybar || !names.isEmpty()) {
            err << "tarnwick-status: "
                << QCoreApplication::translate(
                       "StatusTool", "--history takes one realm name, with --format text or json")
                << '\n';
            return Usage;
        }
        // The realm is percent-encoded so a name with spaces or '&' stays one query value: "Argent
        // Dawn" goes as "Argent%20Dawn".
        const QUrl historyUrl(base
            + QStringLiteral("/tarnwick/history/%1.json?days=7&realm=")
                  .arg(region == 0 ? QStringLiteral("us") : QStringLiteral("eu"))
            + QString::fromLatin1(QUrl::toPercentEncoding(realm)));
        HttpFetch::Options options;
        options.timeout = std::chrono::seconds(20);
        const HttpFetch::Result fetched = HttpFetch::get(historyUrl, options);
        // Checked before the body, so a realm the server does not know exits 3 rather than 2.
        if (fetched.status == 404) {
            err << "tarnwick-status: "
                << QCoreApplication::translate("StatusTool", "the server has no history of \"%1\"").arg(realm) << '\n';
            return NotFound;
        }
        if (!fetched.body) {
            err << "tarnwick-status: "
                << QCoreApplication::translate("StatusTool", "could not fetch %1: %2")
                       .arg(historyUrl.toString(), fetched.error)
                << '\n';
            return Unreachable;
        }
        QString why;
        const std::optional<HistoryReport> history = HistoryReport::read(*fetched.body, &why);
        if (!history) {
            err << "tarnwick-status: "
                << QCoreApplication::translate("StatusTool", "%1 is not a readable history: %2")
                       .arg(historyUrl.toString(), why)
                << '\n';
            return Unreachable;
        }
        if (format == Format::Json)
            out << history->json() << '\n';
        else
            out << history->text(localeIsUtf8());
        // A history printed ends with 0 whatever its age; --max-age plays no part here.
        return Fresh;
    }

    const QString regionCode = RealmSource::regionCode(region);
    // url also names the source in the messages below, so direct readings report the API's
    // address.
    const QUrl url = direct ? source.apiBaseFor(regionCode) : QUrl(base + feedPath(region));
    // The JSON formats report this server; the text format only looks a server up when NAME is
    // given.
    const QString panelServer = names.isEmpty() ? defaultServerName() : names.first();

    // Every way of not getting a readable feed ends here: a message on stderr, and for the JSON
    // formats a record a panel can show.
    auto unreachable = [&](const QString &message) {
        // In the text format only the stderr line is printed; the JSON formats also print an
        // unreachable record, so a panel has something to show.
        err << "tarnwick-status: " << message << '\n';
        const PanelStatus status = PanelStatus::unreachable(panelServer, message);
        if (format == Format::Waybar)
            out << status.waybarJson() << '\n';
        else if (format == Format::Json)
            out << status.fullJson(nullptr) << '\n';
        return Unreachable;
    };

    QByteArray document;
    if (direct) {
        // Without a client ID the keychain is not asked at all.
        if (source.clientId.isEmpty())
            return unreachable(QCoreApplication::translate(
                "StatusTool", "the profile reads the Game Data API but names no API client (APIClientID)"));
        QString why;
        const QString secret = secretFromKeychain(source.clientId, &why);
        if (secret.isEmpty())
            return unreachable(why);
        DirectRealmSource api;
        const DirectRealmSource::Answer answer = api.read(source, secret, regionCode);
        if (answer.outcome != DirectRealmSource::Outcome::Read)
            return unreachable(directFailure(answer, source.clientId));
        document = answer.feed;
    } else {
        HttpFetch::Options options;
        options.timeout = std::chrono::seconds(20);
        const HttpFetch::Result fetched = HttpFetch::get(url, options);
        if (!fetched.body)
            return unreachable(
                QCoreApplication::translate("StatusTool", "could not fetch %1: %2").arg(url.toString(), fetched.error));
        document = *fetched.body;
    }

    StatusReport report;
    FeedReader reader(&report);
    const bool wellFormed = reader.parse(document);
    // A well-formed document that holds no feed is refused too. lastError is appended after ": "
    // only when there is one, so the message never ends in a bare colon.
    if (!wellFormed || !report.sawFeed()) {
        return unreachable(
            QCoreApplication::translate(
                "StatusTool", "%1 is not a readable realm status feed%2", "%2: empty or a colon and the reason")
                .arg(url.toString(),
                    reader.lastError().isEmpty() ? QString() : QStringLiteral(": ") + reader.lastError()));
    }
    // Run only after a successful parse, before the report is searched or measured.
    report.finish(reader);

    // Freshness is measured against the current UTC time, with the limit from --max-age.
    const PanelStatus status = PanelStatus::fromReport(report, panelServer, QDateTime::currentDateTimeUtc(), maxAge);
    if (format == Format::Waybar) {
        out << status.waybarJson() << '\n';
        return exitFor(status.state());
    }
    if (format == Format::Json) {
        out << status.fullJson(&report) << '\n';
        return exitFor(status.state());
    }

    // A stale feed is still printed; the warning goes to stderr and the exit status becomes 1.
    if (status.state() == PanelStatus::Freshness::Stale)
        err << "tarnwick-status: "
            << QCoreApplication::translate("StatusTool",
                   "the feed is stale (%1, more than %n minute(s) ago or unknown)", nullptr, maxAgeMinutes)
                   .arg(report.updatedLine())
            << '\n';
    if (!names.isEmpty()) {
        const StatusReport::Server *server = report.find(names.first());
        // Only the text format exits 3 for a missing server; the JSON formats report it with the
        // "unknown" class and exit by freshness.
        if (!server) {
            err << "tarnwick-status: "
                << QCoreApplication::translate("StatusTool", "no server named \"%1\" in %2")
                       .arg(names.first(), url.toString())
                << '\n';
            return NotFound;
        }
        out << StatusReport::serverLine(*server, report.updatedLine()) << '\n';
        return exitFor(status.state());
    }
    // Without a name the whole listing is printed, and the exit status still follows the feed's
    // age.
    out << report.listing();
    return exitFor(status.state());
}
