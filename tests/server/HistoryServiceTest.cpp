// The demo's week and the history's answers: JSON, pages, validators, and outside input (query
// parameters, realm names from a feed) handled safely.
#include "server/feeds/RealmCatalog.h"
#include "server/history/DemoHistory.h"
#include "server/history/HistoryRecorder.h"
#include "server/history/HistoryRoutes.h"
#include "server/history/RealmTimeline.h"
#include "server/history/SqliteHistoryStore.h"
#include "server/http/Gzip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Thursday 2026-12-10 12:00 UTC.
const QDateTime kNow = QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);
// Seconds per day, used to turn day counts into epoch ranges; for example, 7 * kDay = 604800.
constexpr qint64 kDay = 86400;

// Returns the first header whose name matches exactly, with case counting, or empty when there is
// none.
std::string header(const HttpResponse &response, const std::string &name)
{
    for (const auto &[key, value] : response.headers) {
        if (key == name)
            return value;
    }
    return {};
}

// Builds a GET with the given raw query and headers. Every other field keeps its default, so
// remoteAddress is unset unless a test sets it.
HttpRequest get(std::string query = {}, std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpRequest request;
    request.method = "GET";
    request.query = std::move(query);
    request.headers = std::move(headers);
    return request;
}

class HistoryServiceTest : public ::testing::Test {
protected:
    // One fill serves every test in the suite. Tests only read the store, and the first test
    // checks that a second fill writes nothing.
    static void SetUpTestSuite()
    {
        s_store = std::make_shared<SqliteHistoryStore>(QStringLiteral(":memory:"));
        ASSERT_TRUE(DemoHistory::fill(*s_store, Region::US, 1, kNow));
    }
    static void TearDownTestSuite() { s_store.reset(); }

    static HistoryService service()
    {
        // The service runs over the shared store. Its region callback always answers 1, and its
        // clock is fixed at kNow, so every range ends at the same instant.
        return HistoryService(
            s_store, [](Region) { return 1; }, [] { return kNow; });
    }

    static std::shared_ptr<SqliteHistoryStore> s_store;
};

std::shared_ptr<SqliteHistoryStore> HistoryServiceTest::s_store;

TEST_F(HistoryServiceTest, TheDemoWeekHasItsMaintenanceAndEveningQueues)
{
    EXPECT_FALSE(DemoHistory::fill(*s_store, Region::US, 1, kNow)) << "a second fill must not write again";
    const RealmCatalog &catalog = RealmCatalog::forRegion(Region::US);
    const int realms = int(catalog.realms().size());
    const qint64 to = kNow.toSecsSinceEpoch();
    // A seven-day window ending at kNow, which must list every realm in the catalog.
    const HistoryStore::Window window = s_store->window(QStringLiteral("us"), to - 7 * kDay, to);
    ASSERT_EQ(window.realms.size(), realms);
    // Tuesday 2026-12-08, 15:30 UTC: the first half of the US window, every realm down.
    const qint64 maintenance = QDateTime(QDate(2026, 12, 8), QTime(15, 30), Qt::UTC).toSecsSinceEpoch();
    int queuedRealms = 0;
    for (int i = 0; i < realms; ++i) {
        const QList<RealmTimeline::Interval> week
            = RealmTimeline::intervals(window.changes.value(window.realms.at(i).id), window.spans, to - 7 * kDay, to);
        bool downInWindow = false;
        for (const RealmTimeline::Interval &interval : week) {
            EXPECT_NE(interval.load, RealmTimeline::kUnknown) << "realm " << i;
            // The interval that contains the maintenance instant must report load 0.
            if (interval.from <= maintenance && maintenance < interval.to)
                downInWindow = interval.load == 0;
        }
        EXPECT_TRUE(downInWindow) << "realm " << i;
        const RealmTimeline::Summary summary = RealmTimeline::summarize(week);
        // A realm counts as queued when it spent any time at index 4 of atLoad.
        if (summary.atLoad.at(4) > 0) {
            ++queuedRealms;
            // Queues come in the evening where the realm's players live.
            const int offset = catalog.groups().at(catalog.realms().at(i).group).utcOffsetHours;
            // Converts the hour most often queued to local time. The value is taken mod 24 first,
            // and adding 24 before the final modulo keeps the result non-negative. For example, 50
            // % 24 = 2, and with offset -8 that gives (2 - 8 + 24) % 24 = 18.
            const int local = (summary.usuallyQueued(1).first() % 24 + offset + 24) % 24;
            // The accepted local hours run from 17 up to 1, wrapping past midnight.
            EXPECT_TRUE(local >= 17 || local <= 1) << "realm " << i << " queued most at " << local << ":00 local";
        }
    }
    EXPECT_GT(queuedRealms, 0);
    EXPECT_LT(queuedRealms, realms / 2) << "only the busiest realms queue";
}

TEST(DemoHistoryTest, AServerStoppingWritesNoHalfWeek)
{
    SqliteHistoryStore store(QStringLiteral(":memory:"));
    int asked = 0;
    // The stop callback answers true from its fourth call on, so fill stops partway. It must then
    // leave the store empty rather than keep part of the week.
    EXPECT_FALSE(DemoHistory::fill(store, Region::EU, 1, kNow, DemoHistory::kDays, [&asked] { return ++asked > 3; }));
    EXPECT_TRUE(store.window(QStringLiteral("eu"), 0, kNow.toSecsSinceEpoch()).realms.isEmpty());
    // latest has no span either, so nothing at all was recorded.
    EXPECT_FALSE(store.latest(QStringLiteral("eu")).span);
}

TEST_F(HistoryServiceTest, JsonCarriesEveryRealmWithBackToBackIntervals)
{
    HistoryService history = service();
    // "days=3" asks for the three days ending at kNow, so from lies three days before to.
    const HttpResponse response = history.json(Region::US, get("days=3"));
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*response.body), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonArray realms = document.object().value(QStringLiteral("realms")).toArray();
    EXPECT_EQ(realms.size(), RealmCatalog::forRegion(Region::US).realms().size());
    EXPECT_EQ(document.object().value(QStringLiteral("to")).toString(), QStringLiteral("2026-12-10T12:00:00Z"));
    EXPECT_EQ(document.object().value(QStringLiteral("from")).toString(), QStringLiteral("2026-12-07T12:00:00Z"));
    for (const QJsonValue &value : realms) {
        const QJsonObject realm = value.toObject();
        const QJsonArray intervals = realm.value(QStringLiteral("intervals")).toArray();
        ASSERT_FALSE(intervals.isEmpty());
        EXPECT_EQ(intervals.first().toObject().value(QStringLiteral("from")).toString(),
            QStringLiteral("2026-12-07T12:00:00Z"));
        EXPECT_EQ(
            intervals.last().toObject().value(QStringLiteral("to")).toString(), QStringLiteral("2026-12-10T12:00:00Z"));
        // Each interval starts exactly where the previous one ended, with no gaps and no overlaps.
        for (qsizetype i = 1; i < intervals.size(); ++i) {
            EXPECT_EQ(intervals.at(i).toObject().value(QStringLiteral("from")),
                intervals.at(i - 1).toObject().value(QStringLiteral("to")));
        }
        const QJsonObject summary = realm.value(QStringLiteral("summary")).toObject();
        // knownSeconds covers the whole range, 3 * 86400 = 259200, so no part of it is unknown.
        EXPECT_EQ(summary.value(QStringLiteral("knownSeconds")).toInteger(), 3 * kDay);
        EXPECT_GT(summary.value(QStringLiteral("downSeconds")).toInteger(), 0) << "the Tuesday maintenance";
    }
}

// Every region-wide range is cut from one 90-day window: the same bytes as a window of its own,
// kept once (gzip), inflated for a client that does not take gzip.
TEST_F(HistoryServiceTest, LongRangesAreCutFromOneWindowAndMatchAWindowOfTheirOwn)
{
    HistoryService history = service();
    // All four counts exceed a week. 90 is the largest accepted, since "days=91" gets 400 further
    // down.
    for (const int days : { 8, 30, 89, 90 }) {
        HistoryView::Request view { QStringLiteral("us"), 0, kNow.toSecsSinceEpoch() };
        view.from = view.to - days * kDay;
        // The expected bytes are built straight from a window of exactly this range, without going
        // through the service.
        const std::string expected = HistoryView::json(
            HistoryView::realmHistories(s_store->window(view.region, view.from, view.to), view), view);
        HttpRequest request = get("days=" + std::to_string(days));
        // Each range comes from its own address, so no two requests count against the same
        // client's share.
        request.remoteAddress = "198.51.100." + std::to_string(days);
        const HttpResponse plain = history.json(Region::US, request);
        ASSERT_EQ(plain.status, 200) << days;
        EXPECT_TRUE(*plain.body == expected) << days << " days differ from a window of their own";
        request.headers = { { "Accept-Encoding", "gzip" } };
        const HttpResponse gzip = history.json(Region::US, request);
        ASSERT_EQ(header(gzip, "Content-Encoding"), "gzip");
        // The gzip body is inflated using the plain size as its expected length and must equal the
        // plain bytes.
        EXPECT_TRUE(gzipDecompressed(*gzip.body, expected.size()) == expected) << days;
    }
}

// A HEAD never makes an answer; region-wide ranges over a week that have to be made are limited per
// client address (an IPv6 /64), and a client over its share is told when to come back.
TEST_F(HistoryServiceTest, AHeadMakesNothingAndLongRangesAreLimitedPerAddress)
{
    HistoryService history = service();
    HttpRequest head = get("days=60");
    head.method = "HEAD";
    // A HEAD before any GET gives 200 with no body and an unknown length, showing that it built
    // nothing.
    const HttpResponse before = history.json(Region::US, head);
    EXPECT_EQ(before.status, 200);
    EXPECT_TRUE(before.lengthUnknown);
    EXPECT_EQ(before.body, nullptr);
    HttpRequest request = get("days=60", { { "Accept-Encoding", "gzip" } });
    request.remoteAddress = "2001:db8:5:6::1";
    const HttpResponse made = history.json(Region::US, request);
    head.headers = request.headers;
    // Once the GET has built the answer, a HEAD with the same Accept-Encoding reports the same
    // body size.
    const HttpResponse after = history.json(Region::US, head);
    EXPECT_FALSE(after.lengthUnknown);
    EXPECT_EQ(after.bodySize(), made.bodySize()) << "the length a GET gets";

    // Five more long ranges come from other hosts in the same /64, each with a new day count so
    // that each one has to be built. Together with the first, that makes six accepted.
    for (int i = 1; i < 6; ++i) {
        request.remoteAddress = "2001:db8:5:6::" + std::to_string(i + 1);
        request.query = "days=" + std::to_string(60 + i);
        EXPECT_EQ(history.json(Region::US, request).status, 200) << i;
    }
    // A further new long range, from a host whose first 64 bits are the same, is refused with 429
    // and a Retry-After header.
    request.remoteAddress = "2001:db8:5:6:ffff::9";
    request.query = "days=70";
    const HttpResponse limited = history.json(Region::US, request);
    EXPECT_EQ(limited.status, 429);
    EXPECT_FALSE(header(limited, "Retry-After").empty());
    // The same range from a different /64 is still served.
    request.remoteAddress = "2001:db8:5:7::1";
    EXPECT_EQ(history.json(Region::US, request).status, 200) << "another /64";
    // A seven-day range is served even to the client that is over its share, because only ranges
    // beyond a week are limited.
    request.query = "days=7";
    request.remoteAddress = "2001:db8:5:6::1";
    EXPECT_EQ(history.json(Region::US, request).status, 200) << "a week is no long range";
}

TEST_F(HistoryServiceTest, QueryParametersAreCheckedAndDecoded)
{
    HistoryService history = service();
    // Pairs each query with the status the JSON route must give. days must be a whole number from
    // 1 to 90, and realm must not be empty. A realm that decodes to no known name, markup and
    // invalid UTF-8 included, gets 404 rather than 400.
    const struct {
        const char *query;
        int status;
    } cases[] = {
        { "", 200 },
        { "days=90", 200 },
        { "days=1&realm=Proudmoore", 200 },
        { "realm=Blade%27s+Edge", 200 },
        { "days=0", 400 },
        { "days=91", 400 },
        { "days=-3", 400 },
        { "days=7x", 400 },
        { "days=99999999999999999999", 400 },
        { "realm=", 400 },
        { "realm=Nowhere", 404 },
        { "realm=%3Cscript%3E", 404 },
        { "realm=%FF%FE", 404 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(history.json(Region::US, get(c.query)).status, c.status) << c.query;

    // "+" decodes to a space and "%26" to "&". For the repeated realm, the first value is kept,
    // and a key without "=" is still present.
    const QHash<QString, QString> decoded = HistoryService::queryParameters("realm=A+B%26C&realm=second&days=2&flag");
    EXPECT_EQ(decoded.value(QStringLiteral("realm")), QStringLiteral("A B&C"));
    EXPECT_EQ(decoded.value(QStringLiteral("days")), QStringLiteral("2"));
    EXPECT_TRUE(decoded.contains(QStringLiteral("flag")));

    // realmPage reads its realm from the name parameter; without it, the answer is 400.
    EXPECT_EQ(history.realmPage(Region::US, get()).status, 400);
    EXPECT_EQ(history.realmPage(Region::US, get("name=Nowhere")).status, 404);
    EXPECT_EQ(history.realmPage(Region::US, get("name=Proudmoore")).status, 200);
}

TEST_F(HistoryServiceTest, AnswersAreSentLikeTheFeeds)
{
    HistoryService history = service();
    const HttpResponse plain = history.regionPage(Region::US, get());
    ASSERT_EQ(plain.status, 200);
    const std::string etag = header(plain, "ETag");
    ASSERT_FALSE(etag.empty());
    // Sending the ETag back in If-None-Match must produce 304.
    EXPECT_EQ(history.regionPage(Region::US, get({}, { { "If-None-Match", etag } })).status, 304);
    const HttpResponse gzip = history.regionPage(Region::US, get({}, { { "Accept-Encoding", "gzip" } }));
    EXPECT_EQ(header(gzip, "Content-Encoding"), "gzip");
    // The gzip page must be under a third of the plain one.
    EXPECT_LT(gzip.bodySize(), plain.bodySize() / 3);
    EXPECT_NE(header(plain, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(HistoryServiceTest, PagesEscapeEveryTextFromTheFeed)
{
    SqliteHistoryStore store(QStringLiteral(":memory:"));
    HistoryRecorder recorder(store, QStringLiteral("eu"));
    // The realm name carries markup, quotes, an ampersand, apostrophes and a control character,
    // and is recorded just as a feed would send it.
    const QString hostile = QStringLiteral("<script>alert(\"x\")</script> & 'q'\u0001");
    RegionPoll poll;
    for (int minute = 0; minute < 3; ++minute) {
        poll.time = kNow.toSecsSinceEpoch() - 180 + minute * 60;
        // Three polls, one minute apart and ending a minute before kNow, record the same two
        // realms, the second with bidirectional controls in its name.
        poll.realms = { { hostile, QStringLiteral("<b>Group</b>"), QStringLiteral("\"><img src=x>"), 4 },
            { QStringLiteral("Evil\u202Egnp.exe\u2067\u202A\u2069"), QStringLiteral("G"), QStringLiteral("PVP"), 1 } };
        recorder.record(poll);
    }
    HistoryService history(
        std::shared_ptr<HistoryStore>(&store, [](HistoryStore *) {}), [](Region) { return 1; }, [] { return kNow; });
    const std::string region = *history.regionPage(Region::EU, get()).body;
    const std::string realm
        = *history.realmPage(Region::EU, get("name=" + QUrl::toPercentEncoding(hostile).toStdString())).body;
    const std::string bidiRealm
        = *history.realmPage(Region::EU, get("name=Evil%E2%80%AEgnp.exe%E2%81%A7%E2%80%AA%E2%81%A9")).body;
    // The bidirectional controls are removed rather than escaped, which leaves the plain letters
    // side by side.
    EXPECT_NE(region.find(">Evilgnp.exe<"), std::string::npos) << region;
    EXPECT_NE(bidiRealm.find("Evilgnp.exe"), std::string::npos);
    for (const std::string *shown : { &region, &realm, &bidiRealm }) {
        const std::string &page = *shown;
        EXPECT_EQ(page.find("<script"), std::string::npos);
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        EXPECT_EQ(page.find("<img"), std::string::npos);
        EXPECT_EQ(page.find('\x01'), std::string::npos);
        // Bidirectional controls would reorder the page around the name.
        for (const char *control : { "\u202A", "\u202E", "\u2066", "\u2067", "\u2069" })
            EXPECT_EQ(page.find(control), std::string::npos) << control;
        const std::size_t escaped = page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;");
        // Every page except the bidirectional realm's must show the hostile name entity-escaped.
        EXPECT_TRUE(shown == &bidiRealm || escaped != std::string::npos);
    }
    // In the link, the name is percent-encoded instead, the control character included as %01.
    EXPECT_NE(region.find("href=\"realm?name=%3Cscript%3Ealert%28%22x%22%29%3C%2Fscript%3E%20%26%20%27q%27%01\""),
        std::string::npos);
    const HttpResponse json = history.json(Region::EU, get());
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*json.body));
    // The JSON keeps the name exactly as recorded; the escaping applies only to HTML.
    EXPECT_EQ(
        document.object().value(QStringLiteral("realms")).toArray().at(0).toObject().value(QStringLiteral("name")),
        hostile);
}

TEST(HistoryPageTest, AGroupNamedAgainLaterIsTheFirstOne)
{
    SqliteHistoryStore store(QStringLiteral(":memory:"));
    HistoryRecorder recorder(store, QStringLiteral("us"));
    RegionPoll poll;
    poll.time = kNow.toSecsSinceEpoch() - 60;
    // One group name appears twice, with another group between. The page must show it under a
    // single heading holding both its realms, ahead of the other group.
    poll.realms = { { QStringLiteral("Xavius"), QStringLiteral("Pacific"), QStringLiteral("PVP"), 1 },
        { QStringLiteral("Yrel"), QStringLiteral("Oceanic"), QStringLiteral("PVP"), 2 },
        { QStringLiteral("Zuljin"), QStringLiteral("Pacific"), QStringLiteral("PVP"), 3 } };
    recorder.record(poll);
    HistoryService history(
        std::shared_ptr<HistoryStore>(&store, [](HistoryStore *) {}), [](Region) { return 1; }, [] { return kNow; });
    const std::string page = *history.regionPage(Region::US, get()).body;
    const std::size_t pacific = page.find("<h2>Pacific</h2>");
    ASSERT_NE(pacific, std::string::npos);
    EXPECT_EQ(page.find("<h2>Pacific</h2>", pacific + 1), std::string::npos);
    EXPECT_LT(page.find(">Xavius<"), page.find(">Zuljin<"));
    EXPECT_LT(page.find(">Zuljin<"), page.find("<h2>Oceanic</h2>"));
    EXPECT_LT(page.find("<h2>Oceanic</h2>"), page.find(">Yrel<"));
}

} // namespace
