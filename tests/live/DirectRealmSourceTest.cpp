#include "core/DirectRealmSource.h"
#include "server/live/LiveFeedSource.h"
#include "tests/live/FakeBattleNet.h"
#include "tests/live/LiveFeedTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

// Tarnwick reading the Game Data API itself: the same feed as the server's live source, the token
// kept, and the API's limits kept even when the player clicks "Refresh" again and again.

namespace {

// A fixed moment, so the direct source and the server's live source stamp their feeds alike and
// their bytes can be compared.
const QDateTime startTime(QDate(2026, 12, 4), QTime(14, 3, 0), Qt::UTC);
using Outcome = DirectRealmSource::Outcome;

class DirectSource : public ::testing::Test {
protected:
    DirectSource()
    {
        m_fake.setPages(QStringLiteral("us"),
            { battleNetAnswer(QStringLiteral("connected-realm-us-page1.json")),
                battleNetAnswer(QStringLiteral("connected-realm-us-page2.json")) });
        m_fake.setPages(QStringLiteral("eu"), { battleNetAnswer(QStringLiteral("connected-realm-eu-page1.json")) });
        m_settings.kind = RealmSource::Kind::Api;
        m_settings.clientId = QStringLiteral("test-client");
        m_settings.apiBase = m_fake.baseUrl();
        m_settings.tokenUrl = m_fake.tokenUrl();
        // A short timeout keeps a request that gets no answer from stalling the test for long.
        m_source.setTimeout(std::chrono::milliseconds(2000));
    }

    DirectRealmSource::Answer read(const QString &region = QStringLiteral("us"))
    {
        return m_source.read(m_settings, QStringLiteral("test-secret"), region);
    }
    // Requests that reached the stand-in, token and search together.
    int requests() const { return m_fake.tokenRequests() + int(m_fake.searchLog().size()); }

    FakeBattleNet m_fake;
    RealmSource m_settings;
    qint64 m_seconds = 0;
    // The lambda reads m_seconds on each call, so assigning m_seconds moves the source's "now"
    // with no other hook.
    DirectRealmSource m_source { [this] { return startTime.addSecs(m_seconds); } };
};

} // namespace

TEST_F(DirectSource, MakesTheServersFeedFromEveryPage)
{
    const DirectRealmSource::Answer us = read();
    ASSERT_EQ(us.outcome, Outcome::Read) << us.error.toStdString();
    // The two US pages together must give 13 realms, and the single EU page must give 5.
    EXPECT_EQ(us.realms, 13);
    // One token serves both pages: token-1 is on each search, and no second token is requested
    // between pages.
    EXPECT_EQ(m_fake.searchLog(), QStringList({ QStringLiteral("us 1 token-1"), QStringLiteral("us 2 token-1") }));

    // The server's live source, on the same answers at the same moment, serves the same bytes.
    LiveSourceConfig config;
    config.regions = { QStringLiteral("us") };
    config.apiBase = m_fake.baseUrl();
    config.tokenUrl = m_fake.tokenUrl();
    config.credentials = ApiCredentials { "test-client", "test-secret" };
    // m_seconds is 0 here, so both sources see the same instant and their feeds can match byte for
    // byte.
    config.clock = [] { return startTime; };
    LiveFeedSource server(std::move(config));
    ASSERT_TRUE(server.pollOnce(QStringLiteral("us")));
    EXPECT_EQ(us.feed, server.feed(QStringLiteral("us"))->document);
    EXPECT_EQ(FeedLines::of(us.feed).size(), 13);

    const DirectRealmSource::Answer eu = read(QStringLiteral("eu"));
    ASSERT_EQ(eu.outcome, Outcome::Read);
    EXPECT_EQ(eu.realms, 5);
}

TEST_F(DirectSource, KeepsTheTokenUntilItsEndAndReplacesARevokedOne)
{
    // Trace: a token issued at 0 s lives until 3600 s. The read at 60 s reuses it.
    m_fake.setTokenLifetime(3600);
    ASSERT_EQ(read().outcome, Outcome::Read);
    m_seconds = 60;
    ASSERT_EQ(read().outcome, Outcome::Read);
    EXPECT_EQ(m_fake.tokenRequests(), 1);

    // Renewed five minutes before its end.
    m_seconds = 3600 - 299;
    // At 3301 s the token has 299 s left, inside the five-minute (300 s) margin, so a second token
    // is requested.
    ASSERT_EQ(read().outcome, Outcome::Read);
    EXPECT_EQ(m_fake.tokenRequests(), 2);

    // Revoked early: the search answers 401, one new token, the same page again.
    m_fake.revokeTokens();
    m_seconds += 60;
    const DirectRealmSource::Answer answer = read();
    ASSERT_EQ(answer.outcome, Outcome::Read) << answer.error.toStdString();
    EXPECT_EQ(m_fake.tokenRequests(), 3);
    // The earlier reads at 0 s, 60 s and 3301 s each searched two pages, which makes six entries.
    // From the seventh entry on: the revoked token-2 gets a 401, token-3 is fetched, and page 1 is
    // retried before page 2.
    EXPECT_EQ(m_fake.searchLog().mid(6),
        QStringList(
            { QStringLiteral("us 1 token-2"), QStringLiteral("us 1 token-3"), QStringLiteral("us 2 token-3") }));

    // Another client needs a token of its own.
    m_fake.setCredentials("other-client", "other-secret");
    m_settings.clientId = QStringLiteral("other-client");
    // Token-3 is still valid, yet a new client ID must lead to a fresh token request, the fourth.
    EXPECT_EQ(m_source.read(m_settings, QStringLiteral("other-secret"), QStringLiteral("us")).outcome, Outcome::Read);
    EXPECT_EQ(m_fake.tokenRequests(), 4);
}

TEST_F(DirectSource, SendsNothingInsideRetryAfter)
{
    struct Case {
        const char *name;
        QByteArray retryAfter;
        qint64 pauseSeconds;
    };
    // The date case is 300 s after the start, written in RFC 2822 form with the +0000 zone turned
    // into GMT. A missing header and one that cannot be read both fall back to a 60 s pause.
    const Case cases[] = {
        { "seconds", "120", 120 },
        { "HTTP date",
            startTime.addSecs(300)
                .toString(Qt::RFC2822Date)
                .replace(QStringLiteral("+0000"), QStringLiteral("GMT"))
                .toLatin1(),
            300 },
        { "none: a minute", "", 60 },
        { "unreadable: a minute", "soon", 60 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean: the pause from the previous case is dropped and the clock goes
        // back to the start.
        m_source.reset();
        m_seconds = 0;
        m_fake.queueSearchTrouble({ 429, R"({"code":429})", c.retryAfter });
        EXPECT_EQ(read().outcome, Outcome::RateLimited);
        const int sent = requests();
        // Probes at 1 s, halfway and one second before the end (for 120: 1, 60 and 119 s). Every
        // probe must be Paused, name the 429, and reach neither endpoint.
        for (const qint64 at : { qint64(1), c.pauseSeconds / 2, c.pauseSeconds - 1 }) {
            m_seconds = at;
            const DirectRealmSource::Answer paused = read();
            EXPECT_EQ(paused.outcome, Outcome::Paused) << at;
            EXPECT_TRUE(paused.error.contains(QLatin1String("HTTP 429"))) << paused.error.toStdString();
        }
        EXPECT_EQ(requests(), sent);
        // Exactly at the end of the pause the source sends again and reads normally.
        m_seconds = c.pauseSeconds;
        EXPECT_EQ(read().outcome, Outcome::Read);
    }
}

TEST_F(DirectSource, BacksOffOnServerErrorsInARowAndRecovers)
{
    // A single 5xx pauses nothing: the next refresh tries again.
    m_fake.queueSearchTrouble({ 500, R"({"code":500})", {} });
    EXPECT_EQ(read().outcome, Outcome::ServerError);
    m_seconds = 60;
    m_fake.queueSearchTrouble({ 503, R"({"code":503})", {} });
    EXPECT_EQ(read().outcome, Outcome::ServerError);
    // The second in a row pauses for a minute.
    const int sent = requests();
    m_seconds = 90;
    // Trace: a 500 at 0 s and a 503 at 60 s make two errors in a row, so the source pauses 60 s,
    // until 120 s. At 90 s it is Paused.
    EXPECT_EQ(read().outcome, Outcome::Paused);
    EXPECT_EQ(requests(), sent);
    m_seconds = 120;
    m_fake.queueSearchTrouble({ 500, R"({"code":500})", {} });
    EXPECT_EQ(read().outcome, Outcome::ServerError);
    // The third doubles it.
    m_seconds = 120 + 119;
    // The 500 at 120 s is the third in a row, so the pause doubles to 120 s and ends at 240 s. 239
    // s is still inside it.
    EXPECT_EQ(read().outcome, Outcome::Paused);
    m_seconds = 120 + 120;
    EXPECT_EQ(read().outcome, Outcome::Read);
    // A good reading ends the series: the next 5xx pauses nothing again.
    m_fake.queueSearchTrouble({ 500, R"({"code":500})", {} });
    EXPECT_EQ(read().outcome, Outcome::ServerError);
    // After a single 5xx the very next read goes out at once and succeeds.
    EXPECT_EQ(read().outcome, Outcome::Read);
}

TEST_F(DirectSource, TellsRefusedUnreachableAndForeignAnswersApart)
{
    EXPECT_EQ(
        m_source.read(m_settings, QStringLiteral("wrong-secret"), QStringLiteral("us")).outcome, Outcome::Refused);

    // A token endpoint that never answers.
    m_fake.queueTokenTrouble({ 0, {}, {}, true });
    // One second here, so the reason text must read "1 s".
    m_source.setTimeout(std::chrono::milliseconds(1000));
    RealmSource unreachable = m_settings;
    const DirectRealmSource::Answer noAnswer
        = m_source.read(unreachable, QStringLiteral("test-secret"), QStringLiteral("us"));
    EXPECT_EQ(noAnswer.outcome, Outcome::Unreachable);
    EXPECT_EQ(noAnswer.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(noAnswer.reason, QStringLiteral("timed out after 1 s"));

    // A web server that is not the API: its pages are not search pages.
    httplib::Server other;
    other.Post("/token", [](const httplib::Request &, httplib::Response &response) {
        response.set_content(R"({"access_token":"t","token_type":"bearer","expires_in":100})", "application/json");
    });
    other.Get(".*", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("<html><body>It works!</body></html>", "text/html");
    });
    // This server hands out a token that looks valid, but every GET answers with HTML. The failure
    // comes only at the search, which must be reported as NotApi.
    const int otherPort = other.bind_to_any_port("127.0.0.1");
    std::thread serving([&other] { other.listen_after_bind(); });
    // Waits until it listens, so the first request is not refused.
    while (!other.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RealmSource foreign = m_settings;
    foreign.apiBase = QStringLiteral("http://127.0.0.1:%1").arg(otherPort);
    foreign.tokenUrl = foreign.apiBase + QStringLiteral("/token");
    // This read starts clean, so nothing the earlier reads left behind decides its outcome.
    m_source.reset();
    EXPECT_EQ(m_source.read(foreign, QStringLiteral("test-secret"), QStringLiteral("us")).outcome, Outcome::NotApi);
    other.stop();
    serving.join();

    // An empty secret must be caught before anything is sent.
    EXPECT_EQ(m_source.read(m_settings, QString(), QStringLiteral("us")).outcome, Outcome::NoCredentials);
}

TEST_F(DirectSource, NeverSendsTheSecretOrTokenOverPlainHttpToAnotherMachine)
{
    const int before = requests();
    // Three refused setups: plain http for the token URL to a host that is not loopback, plain
    // http for the API base to such a host, and an ftp token URL.
    for (const auto &[base, token] : {
             std::pair { m_fake.baseUrl(), QStringLiteral("http://192.0.2.7/token") },
             std::pair { QStringLiteral("http://192.0.2.7"), m_fake.tokenUrl() },
             std::pair { m_fake.baseUrl(), QStringLiteral("ftp://127.0.0.1/token") },
         }) {
        RealmSource settings = m_settings;
        settings.apiBase = base;
        settings.tokenUrl = token;
        const DirectRealmSource::Answer answer
            = m_source.read(settings, QStringLiteral("test-secret"), QStringLiteral("us"));
        EXPECT_EQ(answer.outcome, Outcome::Unsafe) << base.toStdString() << " " << token.toStdString();
        EXPECT_FALSE(answer.error.contains(QLatin1String("test-secret")));
    }
    // None of the refused setups may reach the fake server at all, token or search.
    EXPECT_EQ(requests(), before);
}
