/*
 * Tests LiveFeedSource, which for each region fetches a bearer token, walks every search page,
 * publishes a feed snapshot and records the region's health. The LiveSource fixture serves
 * recorded us and eu pages from the fake API. It builds sources whose clock is startTime plus
 * m_seconds, so tests move time by storing into that atomic instead of waiting. Most tests drive
 * pollOnce directly and then inspect the fake's request logs, feed and health. The last test runs
 * the polling thread through start and stop.
 */
#include "server/live/LiveFeedSource.h"
#include "tests/live/FakeBattleNet.h"
#include "tests/live/LiveFeedTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QDateTime startTime(QDate(2026, 12, 4), QTime(14, 3, 0), Qt::UTC);

// The fake API with both regions' recorded answers and a source pointed at it on a clock the
// test moves.
class LiveSource : public ::testing::Test {
protected:
    // Construction serves the recorded pages; tests that alter pages call servePages again to
    // restore them.
    LiveSource() { servePages(); }

    void servePages()
    {
        m_fake.setPages(QStringLiteral("us"),
            { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
                battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
        m_fake.setPages(QStringLiteral("eu"), { battleNetAnswer(QStringLiteral("connected-realm-eu-page1.json")) });
    }

    // Defaults to a 60 s interval and a 1 s request timeout; the hanging case's error reports that
    // timeout as 1000 ms.
    std::unique_ptr<LiveFeedSource> makeSource(std::chrono::seconds interval = std::chrono::seconds(60),
        std::chrono::milliseconds requestTimeout = std::chrono::milliseconds(1000))
    {
        LiveSourceConfig config;
        config.apiBase = m_fake.baseUrl();
        config.tokenUrl = m_fake.tokenUrl();
        config.credentials = ApiCredentials { "test-client", "test-secret" };
        config.pollInterval = interval;
        config.requestTimeout = requestTimeout;
        // The atomic lets the polling thread read the clock while the test thread writes it.
        config.clock = [this] { return startTime.addSecs(m_seconds.load()); };
        return std::make_unique<LiveFeedSource>(std::move(config));
    }

    QDateTime at(qint64 seconds) const { return startTime.addSecs(seconds); }

    FakeBattleNet m_fake;
    std::atomic<qint64> m_seconds { 0 };
};

// Search log entries hold region, page and token separated by spaces, so the section from the
// third field on is the token.
QString tokenOf(const QString &logEntry)
{
    return logEntry.section(QLatin1Char(' '), 2);
}

} // namespace

TEST_F(LiveSource, ReadsEveryPageOfEveryRegionWithOneToken)
{
    const auto source = makeSource();
    EXPECT_FALSE(source->feed(QStringLiteral("us")));
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us"))) << source->health(QStringLiteral("us")).lastError.toStdString();
    ASSERT_TRUE(source->pollOnce(QStringLiteral("eu"))) << source->health(QStringLiteral("eu")).lastError.toStdString();
    // Three searches share one token: both us pages and the single eu page carry token-1.
    EXPECT_EQ(m_fake.searchLog(),
        QStringList(
            { QStringLiteral("us 1 token-1"), QStringLiteral("us 2 token-1"), QStringLiteral("eu 1 token-1") }));
    EXPECT_EQ(m_fake.tokenRequests(), 1);

    const auto us = source->feed(QStringLiteral("us"));
    ASSERT_TRUE(us);
    EXPECT_EQ(us->servers, 13);
    // updated is the clock at the poll, which is still startTime.
    EXPECT_EQ(us->updated, startTime);
    std::optional<QDateTime> updated;
    EXPECT_EQ(FeedLines::of(us->document, &updated).size(), 13);
    EXPECT_EQ(updated, startTime);
    EXPECT_EQ(source->feed(QStringLiteral("eu"))->servers, 5);
    EXPECT_FALSE(source->pollOnce(QStringLiteral("kr"))); // not configured
}

TEST_F(LiveSource, RenewsTheTokenBeforeItExpires)
{
    // A 3600 s lifetime puts the expiry one hour after the poll.
    m_fake.setTokenLifetime(3600);
    const auto source = makeSource();
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us")));
    EXPECT_EQ(source->health(QStringLiteral("us")).tokenExpiry, at(3600));

    // At 3000 s, 600 s of the token's life remain, so the source reuses token-1 without a request.
    m_seconds = 3000; // still well inside the token's life
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us")));
    EXPECT_EQ(m_fake.tokenRequests(), 1);
    EXPECT_EQ(tokenOf(m_fake.searchLog().last()), QStringLiteral("token-1"));

    m_seconds = 3400; // inside the renewal margin: a new token before the API sees the old one expire
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us")));
    // Two token requests in all, and both pages of the renewed poll carry token-2; the new expiry
    // counts from 3400 s.
    EXPECT_EQ(m_fake.tokenRequests(), 2);
    const QStringList log = m_fake.searchLog();
    EXPECT_EQ(log.mid(log.size() - 2), QStringList({ QStringLiteral("us 1 token-2"), QStringLiteral("us 2 token-2") }));
    EXPECT_EQ(source->health(QStringLiteral("us")).tokenExpiry, at(3400 + 3600));
}

TEST_F(LiveSource, TakesANewTokenWhenTheApiRefusesTheOldOne)
{
    const auto source = makeSource();
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us")));
    // The fake now refuses token-1, so the first search of the next poll is refused.
    m_fake.revokeTokens();
    m_seconds = 60;
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us"))) << source->health(QStringLiteral("us")).lastError.toStdString();
    // After the first poll's two entries come page 1 with the old token, its retry with a new one,
    // then page 2. One retry is enough for the poll to succeed.
    EXPECT_EQ(m_fake.searchLog().mid(2),
        QStringList(
            { QStringLiteral("us 1 token-1"), QStringLiteral("us 1 token-2"), QStringLiteral("us 2 token-2") }));
    EXPECT_EQ(m_fake.tokenRequests(), 2);
    EXPECT_EQ(source->feed(QStringLiteral("us"))->updated, at(60));
}

// Whatever goes wrong, the feed served stays the last complete one, with the time of its own
// data, and the health says what happened; the next good poll replaces it.
TEST_F(LiveSource, EveryFailureKeepsTheLastGoodFeed)
{
    using Trouble = FakeBattleNet::Trouble;
    // Queued ahead of a fault, this entry lets page 1 through so that the fault falls on page 2.
    const Trouble pass { 0, {}, {}, false };
    // Page 2 announcing three pages after page 1 announced two.
    QByteArray changedCount = battleNetAnswer(QStringLiteral("connected-realm-us-page2.json"));
    changedCount.replace("\"pageCount\": 2", "\"pageCount\": 3");
    const struct {
        const char *what;
        std::function<void(FakeBattleNet &)> makeTrouble;
        const char *error;
    } cases[] = {
        { "429 with Retry-After",
            [](FakeBattleNet &fake) {
                // Retry-After 120 s at clock 60 s pauses the polls until 180 s after start, the
                // 14:06:00 in the message.
                fake.queueSearchTrouble({ 429, "{}", "120", false });
            },
            "page 1: rate limited (HTTP 429), paused until 2026-12-04T14:06:00Z" },
        { "500 on page 2",
            [pass](FakeBattleNet &fake) {
                fake.queueSearchTrouble(pass);
                fake.queueSearchTrouble({ 500, "{}", {}, false });
            },
            "page 2: HTTP 500" },
        { "503 from the token endpoint",
            [](FakeBattleNet &fake) {
                // Revoking makes the held token fail, so the poll must ask for a new one and meets
                // the 503.
                fake.revokeTokens();
                fake.queueTokenTrouble({ 503, "{}", {}, false });
            },
            "token: HTTP 503" },
        { "credentials refused",
            [](FakeBattleNet &fake) {
                fake.revokeTokens();
                fake.setCredentials("test-client", "another-secret");
            },
            "token: HTTP 401 (check the API credentials)" },
        { "401 after a new token too",
            [](FakeBattleNet &fake) {
                // The first 401 leads to a new token and a retry; the second ends the poll.
                fake.queueSearchTrouble({ 401, "{}", {}, false });
                fake.queueSearchTrouble({ 401, "{}", {}, false });
            },
            "page 1: HTTP 401" },
        { "hanging endpoint",
            [](FakeBattleNet &fake) {
                // This answer hangs longer than the 1 s request timeout.
                fake.queueSearchTrouble({ 200, {}, {}, true });
            },
            "page 1: timed out after 1000 ms" },
        { "malformed JSON",
            [](FakeBattleNet &fake) {
                fake.queueSearchTrouble({ 200, "{\"page\": 1, \"pageCo", {}, false });
            },
            "page 1: not JSON" },
        { "page cut short",
            [](FakeBattleNet &fake) {
                fake.setPages(QStringLiteral("us"),
                    { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
                        battleNetAnswer(QStringLiteral("connected-realm-us-page2-cut.json")) });
            },
            "page 2: not JSON" },
        { "partial page",
            [](FakeBattleNet &fake) {
                fake.setPages(QStringLiteral("us"),
                    { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
                        battleNetAnswer(QStringLiteral("connected-realm-us-page2-partial.json")) });
            },
            "page 2: page 2 carries 3 results, not the 6 it announces" },
        { "page count changes mid-poll",
            [changedCount](FakeBattleNet &fake) {
                fake.setPages(QStringLiteral("us"),
                    { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")), changedCount });
            },
            "the page count changed from 2 to 3" },
        { "wrong page answered",
            [](FakeBattleNet &fake) {
                // Page 1 is served for both requests, so the second answer carries the wrong page
                // number.
                const QByteArray first = battleNetAnswer(QStringLiteral("connected-realm-us-page1.json"));
                fake.setPages(QStringLiteral("us"), { first, first });
            },
            "asked for page 2, got page 1" },
        { "empty realm list",
            [](FakeBattleNet &fake) {
                fake.setPages(QStringLiteral("us"), { battleNetAnswer(QStringLiteral("connected-realm-empty.json")) });
            },
            "the API listed no realms" },
    };

    // Each case gets fresh pages, credentials and source at clock 0 with a good first poll, so no
    // case's trouble carries into the next.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        servePages();
        m_fake.setCredentials("test-client", "test-secret");
        m_seconds = 0;
        const auto source = makeSource();
        ASSERT_TRUE(source->pollOnce(QStringLiteral("us")));
        const std::shared_ptr<const FeedSnapshot> good = source->feed(QStringLiteral("us"));

        row.makeTrouble(m_fake);
        m_seconds = 60;
        // At 60 s the faulty poll must fail and record its error time there. lastSuccess, the
        // served document and its updated time stay at 0 s.
        EXPECT_FALSE(source->pollOnce(QStringLiteral("us")));
        const SourceHealth health = source->health(QStringLiteral("us"));
        EXPECT_TRUE(health.lastError.startsWith(QString::fromLatin1(row.error))) << health.lastError.toStdString();
        EXPECT_EQ(health.lastErrorAt, at(60));
        EXPECT_EQ(health.lastSuccess, at(0));
        ASSERT_TRUE(source->feed(QStringLiteral("us")));
        EXPECT_EQ(source->feed(QStringLiteral("us"))->document, good->document);
        EXPECT_EQ(source->feed(QStringLiteral("us"))->updated, at(0));

        // With the fake restored at 120 s, the next poll must replace the snapshot.
        servePages();
        m_fake.setCredentials("test-client", "test-secret");
        m_seconds = 120;
        EXPECT_TRUE(source->pollOnce(QStringLiteral("us")));
        EXPECT_EQ(source->feed(QStringLiteral("us"))->updated, at(120));
    }
}

TEST_F(LiveSource, RateLimitsPauseThePollsAndGrowWithoutRetryAfter)
{
    const auto source = makeSource();
    // The clock never moves here. Without a usable Retry-After, the pause doubles per consecutive
    // strike from 60 s, so the fifth strike gives 60 × 16 = 960 s. An HTTP date sets the pause to
    // that moment, seven minutes after the clock. A huge number is capped at 3600 s, and these two
    // answers still count as strikes.
    const struct {
        QByteArray retryAfter;
        qint64 pause;
    } answers[] = {
        { "", 60 },
        { "", 120 },
        { "Fri, 04 Dec 2026 14:10:00 GMT", 7 * 60 },
        { "999999", 3600 },
        { "soon", 16 * 60 },
    };
    for (const auto &answer : answers) {
        m_fake.queueSearchTrouble({ 429, "{}", answer.retryAfter, false });
        EXPECT_FALSE(source->pollOnce(QStringLiteral("eu")));
        EXPECT_EQ(source->health(QStringLiteral("eu")).backOffUntil, at(answer.pause)) << answer.retryAfter.constData();
    }
    // A good poll ends the pause and the count of strikes.
    ASSERT_TRUE(source->pollOnce(QStringLiteral("eu")));
    EXPECT_FALSE(source->health(QStringLiteral("eu")).backOffUntil.isValid());
    m_fake.queueSearchTrouble({ 429, "{}", {}, false });
    EXPECT_FALSE(source->pollOnce(QStringLiteral("eu")));
    // After the reset, the first strike is back to 60 s.
    EXPECT_EQ(source->health(QStringLiteral("eu")).backOffUntil, at(60));
}

TEST_F(LiveSource, StatusAndLogLineShowEachRegionsHealth)
{
    // An 86399 s lifetime puts the expiry one second short of a day after the poll.
    m_fake.setTokenLifetime(86399);
    const auto source = makeSource();
    ASSERT_TRUE(source->pollOnce(QStringLiteral("us")));
    m_fake.setPages(QStringLiteral("eu"), { battleNetAnswer(QStringLiteral("connected-realm-empty.json")) });
    m_seconds = 5;
    // eu fails at 5 s with no earlier success, so its status has null success and servers, but an
    // error with its time.
    EXPECT_FALSE(source->pollOnce(QStringLiteral("eu")));

    const QJsonObject status = QJsonDocument::fromJson(source->statusJson()).object();
    EXPECT_EQ(status.value(QStringLiteral("source")).toString(), QStringLiteral("api"));
    const QJsonArray regions = status.value(QStringLiteral("regions")).toArray();
    // One entry per region, us first.
    ASSERT_EQ(regions.size(), 2);
    const QJsonObject us = regions[0].toObject();
    EXPECT_EQ(us.value(QStringLiteral("region")).toString(), QStringLiteral("us"));
    EXPECT_EQ(us.value(QStringLiteral("feed")).toString(), QStringLiteral("/tarnwick/us.xml"));
    EXPECT_EQ(us.value(QStringLiteral("servers")).toInt(), 13);
    EXPECT_EQ(us.value(QStringLiteral("updated")).toString(), QStringLiteral("2026-12-04T14:03:00Z"));
    EXPECT_EQ(us.value(QStringLiteral("lastSuccess")).toString(), QStringLiteral("2026-12-04T14:03:00Z"));
    EXPECT_TRUE(us.value(QStringLiteral("lastError")).isNull());
    EXPECT_EQ(us.value(QStringLiteral("tokenExpiry")).toString(), QStringLiteral("2026-12-05T14:02:59Z"));
    const QJsonObject eu = regions[1].toObject();
    EXPECT_TRUE(eu.value(QStringLiteral("lastSuccess")).isNull());
    EXPECT_TRUE(eu.value(QStringLiteral("servers")).isNull());
    EXPECT_EQ(eu.value(QStringLiteral("lastError")).toString(), QStringLiteral("the API listed no realms"));
    EXPECT_EQ(eu.value(QStringLiteral("lastErrorAt")).toString(), QStringLiteral("2026-12-04T14:03:05Z"));

    EXPECT_EQ(source->health(QStringLiteral("us")).logLine(),
        QStringLiteral("source us: last success 2026-12-04T14:03:00Z, last error none, token expires "
                       "2026-12-05T14:02:59Z, serving 13 servers of 2026-12-04T14:03:00Z"));
    // The eu line shows the same token expiry as us, since the token from the us poll serves both
    // regions.
    EXPECT_EQ(source->health(QStringLiteral("eu")).logLine(),
        QStringLiteral("source eu: last success none, last error 2026-12-04T14:03:05Z (the API listed no realms), "
                       "token expires 2026-12-05T14:02:59Z, no feed yet"));
}

// The thread polls every region by itself and a stop ends even a request the API never answers.
TEST_F(LiveSource, PollsOnItsOwnThreadAndStopsPromptly)
{
    // Requests may take far longer than a stop may.
    const auto source = makeSource(std::chrono::seconds(1), std::chrono::seconds(30));
    // start polls on the source's own thread every second; the loop waits up to 20 s for both
    // regions' first feeds.
    source->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!source->feed(QStringLiteral("us")) || !source->feed(QStringLiteral("eu")))
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(source->feed(QStringLiteral("us")));
    ASSERT_TRUE(source->feed(QStringLiteral("eu")));

    const qsizetype requests = m_fake.searchLog().size();
    // The next search will hang, and the loop waits until the thread has sent it.
    m_fake.queueSearchTrouble({ 200, {}, {}, true });
    while (m_fake.searchLog().size() == requests && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(m_fake.searchLog().size(), requests);

    const auto stopping = std::chrono::steady_clock::now();
    source->stop();
    // stop must return within 2.5 s, although the hanging request's timeout is 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(2500));
}
