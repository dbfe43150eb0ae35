/*
 * Tests of the status tool, first on StatusReport fed directly by FeedReader, then on the
 * tarnwick-status binary run against FeedServer, a loopback HTTP server that answers with kFeed or
 * with whatever status and body serve() last set. The runs check the listing and single-server
 * lines, the defaults taken from UserDefaults, the exit statuses (0 fresh, 1 stale, 2 unreachable
 * or unreadable, 3 server not in the feed, 64 usage) and the waybar and json formats.
 * feedUpdatedAt rewrites the feed's time so that freshness can be set relative to the present.
 * Runs are sequential, so each one sees the body served just before it.
 */
#include "app/status-tool/PanelStatus.h"
#include "core/FeedReader.h"
#include "core/StatusReport.h"
#include "protocol/FeedDate.h"
#include "tests/fakes/StatusToolRun.h"

#include "platform/PlistVariant.h"
#include "platform/UserDefaults.h"
#include "platform/Version.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTimeZone>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

namespace {

// Built to exercise the grouping: two realm elements share the "united states" timezone, timezones
// come in mixed case, Aegwynn appears in two groups, one name uses the &apos; entity, one server
// is Offline and one load is Full. Its fixed date lies far in the past, so any run on it reports
// stale.
const QByteArray kFeed
    = "<?xml version=\"1.0\"?>\n"
      "<servers updated=\"Fri, 4 Dec 2026 14:03:00 +0000\">\n"
      "<realm timezone=\"united states\">\n"
      "<server><name>Aegwynn</name><type>PVP</type><load>Medium</load><status>Online</status></server>\n"
      "<server><name>Argent Dawn</name><type>RP</type><load>High</load><status>Offline</status></server>\n"
      "</realm>\n"
      "<realm timezone=\"OCEANIC\">\n"
      "<server><name>Aman&apos;Thul</name><type>(PVP)</type><load>Full</load><status>Online</status></server>\n"
      "<server><name>Aegwynn</name><type>PVP</type><load>Low</load><status>Online</status></server>\n"
      "</realm>\n"
      "<realm timezone=\"united states\">\n"
      "<server><name>Alleria</name><type>Normal</type><load>Low</load><status>Online</status></server>\n"
      "</realm>\n"
      "</servers>\n";

// Serves fixed bodies on 127.0.0.1 from a thread of its own.
class FeedServer {
public:
    FeedServer()
    {
        // Only the us and eu feed paths are routed. The handler records the path and User-Agent of
        // the latest request so a test can read them after the tool has exited.
        m_server.Get(R"(/tarnwick/(us|eu)\.xml)", [this](const httplib::Request &request, httplib::Response &response) {
            ++m_requests;
            m_lastPath = request.path;
            m_lastUserAgent = request.get_header_value("User-Agent");
            // The body is sent whatever the status is, so a 404 still carries text and the tool
            // must judge by the status.
            response.status = m_status;
            response.set_content(m_body.constData(), size_t(m_body.size()), "text/xml");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~FeedServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Affects every request from then on. The tests call it only between runs, so no request is in
    // flight when the fields change.
    void serve(int status, QByteArray body)
    {
        m_status = status;
        m_body = std::move(body);
    }
    std::string lastPath() const { return m_lastPath; }
    std::string lastUserAgent() const { return m_lastUserAgent; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    // Stays 0 until bind_to_any_port returns the port the kernel picked.
    int m_port = 0;
    std::atomic<int> m_requests { 0 };
    int m_status = 200;
    QByteArray m_body = kFeed;
    std::string m_lastPath;
    std::string m_lastUserAgent;
};

// The fixture feed with another time of production (or none).
QByteArray feedUpdatedAt(const std::optional<QDateTime> &updated)
{
    // Example: 2026-12-04 14:03 UTC gives updated="Fri, 4 Dec 2026 14:03:00 +0000". QLocale::c()
    // keeps the day and month names English whatever the host locale is. With nullopt the
    // attribute is replaced by nothing, which leaves a servers element with no time at all.
    QByteArray feed = kFeed;
    const QByteArray original = "updated=\"Fri, 4 Dec 2026 14:03:00 +0000\"";
    const QByteArray replacement = updated ? "updated=\""
            + QLocale::c().toString(updated->toUTC(), QStringLiteral("ddd, d MMM yyyy HH:mm:ss")).toUtf8() + " +0000\""
                                           : QByteArray();
    return feed.replace(original, replacement);
}

// Every run goes to the built binary through runStatusToolBinary. Its ToolRun holds the exit code
// and the captured stdout and stderr.
ToolRun runTool(const QStringList &arguments)
{
    return runStatusToolBinary(QStringLiteral(TARNWICK_STATUS_BINARY), arguments);
}

} // namespace

TEST(StatusReport, GroupsServersLikeTheMenu)
{
    StatusReport report;
    FeedReader reader(&report);
    // The order is parse, then sawFeed, then finish. The groups are only checked after finish has
    // had the reader.
    ASSERT_TRUE(reader.parse(kFeed));
    ASSERT_TRUE(report.sawFeed());
    report.finish(reader);

    // A second group of the same name adds no group; its servers join the first.
    ASSERT_EQ(report.groups().size(), 2u);
    EXPECT_EQ(report.groups()[0].name, QStringLiteral("United States"));
    ASSERT_EQ(report.groups()[0].servers.size(), 3u);
    EXPECT_EQ(report.groups()[0].servers[2].name, QStringLiteral("Alleria"));
    ASSERT_EQ(report.groups()[1].servers.size(), 1u);
    EXPECT_EQ(report.groups()[1].servers[0].name, QStringLiteral("Aman'Thul"));

    // A server named twice ends with its last load; a down server reads "Down".
    const StatusReport::Server *aegwynn = report.find(QStringLiteral("Aegwynn"));
    ASSERT_TRUE(aegwynn);
    // The later Oceanic entry of Aegwynn (Low, load 1) replaces the first one's Medium, but the
    // server stays in its first group. Offline reads as load 0 and Full as load 4.
    EXPECT_EQ(aegwynn->load, 1);
    EXPECT_EQ(report.find(QStringLiteral("Argent Dawn"))->load, 0);
    EXPECT_EQ(report.find(QStringLiteral("Aman'Thul"))->load, 4);
    // A lookup is case-sensitive, so a lowercase name finds nothing.
    EXPECT_EQ(report.find(QStringLiteral("aegwynn")), nullptr);

    // Line layout: name, load text, the type in parentheses (kept even when the type already has
    // its own), the group, then the text passed in.
    EXPECT_EQ(StatusReport::serverLine(*report.find(QStringLiteral("Aman'Thul")), QStringLiteral("Updated x")),
        QStringLiteral("Aman'Thul: Max (Queued) ((PVP)), Oceanic, Updated x"));
}

// Against the fixed old feed every successful run exits 1 (stale). The missing server exits 3 and
// prints nothing.
TEST(StatusTool, PrintsTheFeedAndOneServer)
{
    FeedServer server;
    const ToolRun all
        = runTool({ QStringLiteral("--server"), server.baseUrl(), QStringLiteral("--region"), QStringLiteral("eu") });
    // The feed's time lies days back: the listing is printed all the same, and the status says stale.
    ASSERT_EQ(all.exitCode, 1) << all.err.toStdString();
    EXPECT_EQ(server.lastPath(), "/tarnwick/eu.xml");
    EXPECT_EQ(server.lastUserAgent(), "tarnwick-status/" TARNWICK_VERSION);
    // Columns as wide as their longest entry, two spaces apart.
    EXPECT_EQ(all.out.toStdString(),
        QStringLiteral("Updated Fri, Dec 4, 2026 02:03 PM\n"
                       "\n"
                       "United States\n"
                       "  Aegwynn      Low           PVP\n"
                       "  Argent Dawn  Down          RP\n"
                       "  Alleria      Low           Normal\n"
                       "\n"
                       "Oceanic\n"
                       "  Aman'Thul    Max (Queued)  (PVP)\n")
            .toStdString());

    // Without --region the us feed is fetched. The trailing slash on the server URL must not
    // change the request path.
    const ToolRun one = runTool(
        { QStringLiteral("--server"), server.baseUrl() + QStringLiteral("/"), QStringLiteral("Argent Dawn") });
    ASSERT_EQ(one.exitCode, 1) << one.err.toStdString();
    EXPECT_EQ(server.lastPath(), "/tarnwick/us.xml");
    EXPECT_EQ(one.out, QStringLiteral("Argent Dawn: Down (RP), United States, Updated Fri, Dec 4, 2026 02:03 PM\n"));

    const ToolRun missing = runTool({ QStringLiteral("--server"), server.baseUrl(), QStringLiteral("Nowhere") });
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(missing.out.isEmpty());
}

// Defaults come from the stored settings: ServerURL and Region.
TEST(StatusTool, UsesTheStoredServerAndRegion)
{
    FeedServer server;
    UserDefaults store(UserDefaults::standardFilePath());
    ASSERT_TRUE(store.setObject(QStringLiteral("ServerURL"), server.baseUrl()));
    ASSERT_TRUE(store.setObject(QStringLiteral("Region"), qint64(1)));
    const ToolRun run = runTool({ QStringLiteral("Alleria") });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(server.lastPath(), "/tarnwick/eu.xml");
    ASSERT_TRUE(store.setObject(QStringLiteral("Region"), qint64(0)));
    EXPECT_EQ(runTool({ QStringLiteral("Alleria") }).exitCode, 1);
    EXPECT_EQ(server.lastPath(), "/tarnwick/us.xml");
    store.remove(QStringLiteral("ServerURL"));
    store.remove(QStringLiteral("Region"));
}

// Each bad answer exits 2, prints nothing on stdout and puts a reason on stderr. "broken off" is
// the fixture cut in half, so the XML never closes.
TEST(StatusTool, FailsWhenTheFeedCannotBeFetchedOrRead)
{
    FeedServer server;
    const struct {
        const char *label;
        int status;
        QByteArray body;
    } cases[] = {
        { "HTTP error", 404, "not here" },
        { "not XML", 200, "hello" },
        { "broken off", 200, kFeed.left(kFeed.size() / 2) },
        { "no servers element", 200, "<?xml version=\"1.0\"?><other/>" },
        { "empty", 200, "" },
    };
    for (const auto &c : cases) {
        server.serve(c.status, c.body);
        const ToolRun run = runTool({ QStringLiteral("--server"), server.baseUrl() });
        EXPECT_EQ(run.exitCode, 2) << c.label;
        EXPECT_TRUE(run.out.isEmpty()) << c.label;
        EXPECT_FALSE(run.err.isEmpty()) << c.label;
    }

    // Nobody listens on this port once the server is gone.
    QString deadUrl;
    {
        // Destroying the server stops it and closes its port, so the URL kept afterwards points at
        // nothing.
        FeedServer gone;
        deadUrl = gone.baseUrl();
    }
    EXPECT_EQ(runTool({ QStringLiteral("--server"), deadUrl }).exitCode, 2);

    // Each of these is a usage error with exit 64: an unknown region, a non-http scheme, two
    // server names, an unknown format, a negative --max-age and an unknown option.
    for (const QStringList &usage : { QStringList { QStringLiteral("--region"), QStringLiteral("asia") },
             QStringList { QStringLiteral("--server"), QStringLiteral("ftp://127.0.0.1/") },
             QStringList { QStringLiteral("a"), QStringLiteral("b") },
             QStringList { QStringLiteral("--format"), QStringLiteral("xml") },
             QStringList { QStringLiteral("--max-age"), QStringLiteral("-1") },
             QStringList { QStringLiteral("--no-such-option") } })
        EXPECT_EQ(runTool(usage).exitCode, 64) << usage.join(QLatin1Char(' ')).toStdString();
}

// One server's state for panel modules and scripts, and the exit status that tells fresh, stale and
// unreachable apart. The feeds are made relative to the present, with the default limit of ten
// minutes unless a case sets another.
TEST(StatusTool, PanelFormatsAndExitStatus)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime fresh = now.addSecs(-60);
    const QDateTime stale = now.addSecs(-2 * 3600);
    const auto updatedLine = [](const QDateTime &when) {
        return QStringLiteral("Updated ") + FeedDate::formatForMenu(when, QTimeZone::utc());
    };

    FeedServer server;
    UserDefaults store(UserDefaults::standardFilePath());
    // With a stored default server, the runs that name no server report Aegwynn.
    ASSERT_TRUE(store.setObject(QStringLiteral("defaultServer"), QStringLiteral("Aegwynn")));

    const struct {
        const char *label;
        std::optional<QDateTime> updated;
        QStringList arguments;
        int exitCode;
        QString text;
        QString alt;
        QString cssClass;
        QString tooltip;
    } cases[] = {
        { "fresh, the stored default server", fresh, {}, 0, QStringLiteral("Aegwynn: Low"), QStringLiteral("fresh"),
            QStringLiteral("low"), QStringLiteral("Aegwynn: Low (PVP), United States, ") + updatedLine(fresh) },
        { "stale", stale, {}, 1, QStringLiteral("Aegwynn: Low"), QStringLiteral("stale"), QStringLiteral("low"),
            QStringLiteral("Aegwynn: Low (PVP), United States, ") + updatedLine(stale)
                + QStringLiteral("\nThe feed is older than 10 minutes") },
        { "stale within a longer limit", stale, { QStringLiteral("--max-age"), QStringLiteral("180") }, 0,
            QStringLiteral("Aegwynn: Low"), QStringLiteral("fresh"), QStringLiteral("low"),
            QStringLiteral("Aegwynn: Low (PVP), United States, ") + updatedLine(stale) },
        { "no time in the feed", std::nullopt, {}, 1, QStringLiteral("Aegwynn: Low"), QStringLiteral("stale"),
            QStringLiteral("low"),
            QStringLiteral("Aegwynn: Low (PVP), United States, Updated unknown\nThe feed is older than 10 minutes") },
        { "a feed from a clock ahead", now.addSecs(300), { QStringLiteral("Argent Dawn") }, 0,
            QStringLiteral("Argent Dawn: Down"), QStringLiteral("fresh"), QStringLiteral("down"),
            QStringLiteral("Argent Dawn: Down (RP), United States, ") + updatedLine(now.addSecs(300)) },
        { "queued server named", fresh, { QStringLiteral("Aman'Thul") }, 0, QStringLiteral("Aman'Thul: Max (Queued)"),
            QStringLiteral("fresh"), QStringLiteral("queued"),
            QStringLiteral("Aman'Thul: Max (Queued) ((PVP)), Oceanic, ") + updatedLine(fresh) },
        { "server not in the feed", fresh, { QStringLiteral("Nowhere") }, 0, QStringLiteral("Nowhere: not in the feed"),
            QStringLiteral("fresh"), QStringLiteral("unknown"),
            QStringLiteral("Nowhere is not in the feed, ") + updatedLine(fresh) },
    };
    for (const auto &c : cases) {
        server.serve(200, feedUpdatedAt(c.updated));
        QStringList arguments { QStringLiteral("--server"), server.baseUrl(), QStringLiteral("--format"),
            QStringLiteral("waybar") };
        const ToolRun run = runTool(arguments + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.label << run.err.toStdString();
        // The waybar output must be exactly one line, ending in a newline.
        ASSERT_TRUE(run.out.endsWith(QLatin1Char('\n')) && run.out.count(QLatin1Char('\n')) == 1) << c.label;
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        // QJsonObject keeps its keys sorted, so this compares the exact set of four keys in
        // alphabetical order.
        EXPECT_EQ(object.keys(),
            (QStringList {
                QStringLiteral("alt"), QStringLiteral("class"), QStringLiteral("text"), QStringLiteral("tooltip") }))
            << c.label;
        EXPECT_EQ(object.value(QStringLiteral("text")).toString(), c.text) << c.label;
        EXPECT_EQ(object.value(QStringLiteral("alt")).toString(), c.alt) << c.label;
        EXPECT_EQ(object.value(QStringLiteral("class")).toString(), c.cssClass) << c.label;
        EXPECT_EQ(object.value(QStringLiteral("tooltip")).toString(), c.tooltip) << c.label;

        // The text format tells the same by its exit status (a missing server has its own).
        const ToolRun text = runTool(QStringList { QStringLiteral("--server"), server.baseUrl() } + c.arguments);
        // A server missing from the feed is class unknown with exit 0 in waybar, but exit 3 in the
        // text format.
        EXPECT_EQ(text.exitCode, c.cssClass == QLatin1String("unknown") ? 3 : c.exitCode) << c.label;
    }

    // The whole feed for scripts: the panel fields, the state, the time and every server.
    server.serve(200, feedUpdatedAt(fresh));
    const ToolRun json
        = runTool({ QStringLiteral("--server"), server.baseUrl(), QStringLiteral("--format"), QStringLiteral("json") });
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject whole = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(whole.value(QStringLiteral("state")).toString(), QStringLiteral("fresh"));
    EXPECT_EQ(whole.value(QStringLiteral("server")).toString(), QStringLiteral("Aegwynn"));
    EXPECT_EQ(whole.value(QStringLiteral("class")).toString(), QStringLiteral("low"));
    // The feed carries whole seconds only, and the format string drops the milliseconds of fresh,
    // so the two strings can match.
    EXPECT_EQ(
        whole.value(QStringLiteral("updated")).toString(), fresh.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    const QJsonArray servers = whole.value(QStringLiteral("servers")).toArray();
    // Four, not five, because the second Aegwynn is merged. The order is by group and then by feed
    // order, which puts the Oceanic Aman'Thul at index 3.
    ASSERT_EQ(servers.size(), 4);
    const QJsonObject aman = servers.at(3).toObject();
    EXPECT_EQ(aman.value(QStringLiteral("name")).toString(), QStringLiteral("Aman'Thul"));
    EXPECT_EQ(aman.value(QStringLiteral("group")).toString(), QStringLiteral("Oceanic"));
    EXPECT_EQ(aman.value(QStringLiteral("load")).toInt(), 4);
    EXPECT_EQ(aman.value(QStringLiteral("loadText")).toString(), QStringLiteral("Max (Queued)"));
    EXPECT_EQ(aman.value(QStringLiteral("type")).toString(), QStringLiteral("(PVP)"));

    // Unreachable: still one record on stdout for the panel, and status 2, in every format.
    server.serve(200, "hello");
    for (const QString &format : { QStringLiteral("waybar"), QStringLiteral("json") }) {
        const ToolRun run
            = runTool({ QStringLiteral("--server"), server.baseUrl(), QStringLiteral("--format"), format });
        EXPECT_EQ(run.exitCode, 2) << format.toStdString();
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        EXPECT_EQ(object.value(QStringLiteral("class")).toString(), QStringLiteral("unreachable"));
        EXPECT_EQ(object.value(QStringLiteral("alt")).toString(), QStringLiteral("unreachable"));
        EXPECT_EQ(object.value(QStringLiteral("text")).toString(), QStringLiteral("Aegwynn: unreachable"));
        EXPECT_TRUE(object.value(QStringLiteral("tooltip"))
                        .toString()
                        .startsWith(QStringLiteral("Realm status not available: ")));
    }
    // The text format prints nothing on stdout when the feed is unreachable, unlike the JSON
    // formats.
    const ToolRun text = runTool({ QStringLiteral("--server"), server.baseUrl() });
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_TRUE(text.out.isEmpty());
    // Clears the stored default so later tests start without it.
    store.remove(QStringLiteral("defaultServer"));
}
