/*
 * Polls a game-data API for every configured region and turns its search pages into one served
 * feed document per region. The poll thread in run() walks the regions each interval and calls
 * pollOnce, which gathers all pages through fetchPage. fetchPage gets a bearer token from
 * currentToken and retries once after a 401. The region states, the token and the rate-limit pause
 * are all guarded by m_mutex. A 429 on any request pauses polling of every region until
 * m_backOffUntil, and a complete poll lifts the pause.
 */
#include "server/live/LiveFeedSource.h"

#include "gamedata/GameDataApi.h"
#include "gamedata/LiveFeedDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>

Q_LOGGING_CATEGORY(lcLive, "tarnwick.server.live")

namespace {

// Well inside the published 100 per second and 36,000 per hour: a region is a handful of pages.
constexpr int maxPagesPerPoll = 20;
// currentToken renews the token at most this many seconds before it expires.
constexpr qint64 tokenRenewMarginSeconds = 300;
// This is the first pause after a 429 whose Retry-After yields nothing; noteRateLimit doubles it
// per strike in a row and caps any pause at the next constant.
constexpr qint64 firstRateLimitPauseSeconds = 60;
constexpr qint64 longestRateLimitPauseSeconds = 3600;

} // namespace

// m_http keeps a reference to m_stopping, so raising the flag in stop() cuts a request short;
// m_stopping is declared before m_http, so it exists when that reference is bound.
LiveFeedSource::LiveFeedSource(LiveSourceConfig config)
    : m_config(std::move(config))
    , m_http(m_stopping)
{
    // Every configured region gets an empty state up front, so feed() finds the entry and returns
    // its still-null feed before a first success.
    for (const QString &region : m_config.regions)
        m_states.insert(region, RegionState {});
}

LiveFeedSource::~LiveFeedSource()
{
    // The thread runs member code on this object, so it must be joined before destruction.
    stop();
}

QString LiveFeedSource::defaultApiBase(const QString &region)
{
    return GameDataApi::defaultApiBase(region);
}

QDateTime LiveFeedSource::now() const
{
    // An injected clock replaces the system time everywhere this class reads the time, including
    // pauses and token renewal.
    return m_config.clock ? m_config.clock() : QDateTime::currentDateTimeUtc();
}

void LiveFeedSource::start()
{
    // A second start() while the thread runs does nothing; after stop() has joined it, start() can
    // launch a new one.
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void LiveFeedSource::stop()
{
    {
        // The flag is raised under the mutex so the wait in run() cannot check its predicate, miss
        // the notify, and sleep out the whole interval.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // stop() before start(), or a second stop(), only sets the flag.
    if (m_thread.joinable())
        m_thread.join();
}

void LiveFeedSource::run()
{
    using Clock = std::chrono::steady_clock;
    while (!m_stopping) {
        // The wait is measured from the start of the round, so a slow round shortens the wait, and
        // a round longer than the interval starts the next at once.
        const Clock::time_point roundStart = Clock::now();
        for (const QString &region : m_config.regions) {
            if (m_stopping)
                break;
            bool pausing = false;
            {
                std::lock_guard lock(m_mutex);
                // While a rate-limit pause is in force the region is not polled, but its health is
                // still logged.
                pausing = m_backOffUntil.isValid() && now() < m_backOffUntil;
            }
            if (!pausing)
                pollOnce(region);
            if (!m_stopping)
                qCInfo(lcLive).noquote() << health(region).logLine();
        }
        std::unique_lock lock(m_mutex);
        m_wake.wait_until(lock, roundStart + m_config.pollInterval, [this] { return m_stopping.load(); });
    }
}

bool LiveFeedSource::pollOnce(const QString &region)
{
    if (!m_config.regions.contains(region))
        return false;
    // The feed's date format has whole seconds.
    const QDateTime started = now().toUTC();
    // The milliseconds are dropped, so 12:00:05.250 becomes 12:00:05.000 both in the document and
    // in the snapshot's time.
    const QDateTime dataTime = started.addMSecs(-started.time().msec());
    QList<ConnectedRealm> connectedRealms;
    // pageCount starts at 1 and is replaced by what page 1 reports, so the loop reads as many
    // pages as the first answer announces.
    int pageCount = 1;
    for (int page = 1; page <= pageCount; ++page) {
        QString error;
        const std::optional<SearchPage> answer = fetchPage(region, page, &error);
        if (!answer)
            return fail(region, error);
        if (answer->page != page)
            return fail(region, QStringLiteral("asked for page %1, got page %2").arg(page).arg(answer->page));
        if (page == 1) {
            // A reported count of 0 is treated as 1, meaning the page already read.
            pageCount = std::max(answer->pageCount, 1);
            // For example, a first page reporting 21 pages fails the poll before page 2 is
            // fetched.
            if (pageCount > maxPagesPerPoll)
                return fail(region, QStringLiteral("%1 pages is more than a region has").arg(pageCount));
        } else if (answer->pageCount != pageCount) {
            // Pages from a listing whose size changed mid-poll are not mixed; the whole poll
            // fails.
            return fail(region,
                QStringLiteral("the page count changed from %1 to %2 during the poll")
                    .arg(pageCount)
                    .arg(answer->pageCount));
        }
        connectedRealms += answer->results;
    }

    const LiveFeedDocument document = LiveFeedDocument::build(connectedRealms, region, dataTime);
    // An empty document is never served, so the previous feed stays.
    if (document.servers == 0)
        return fail(region, QStringLiteral("the API listed no realms"));

    // The snapshot is immutable and shared, so a reader holding the old pointer keeps a valid
    // document while it is replaced.
    auto snapshot = std::make_shared<const FeedSnapshot>(FeedSnapshot { document.xml, dataTime, document.servers });
    std::lock_guard lock(m_mutex);
    RegionState &state = m_states[region];
    state.feed = std::move(snapshot);
    // lastSuccess is when the poll finished, while the snapshot carries the time the poll started.
    state.lastSuccess = now().toUTC();
    // Only a complete success resets the strike count and lifts the pause.
    m_rateLimitStrikes = 0;
    m_backOffUntil = QDateTime();
    return true;
}

// Records the error without touching the feed or lastSuccess, so the last good feed keeps being
// served; returning false lets callers return its result directly.
bool LiveFeedSource::fail(const QString &region, const QString &error)
{
    std::lock_guard lock(m_mutex);
    RegionState &state = m_states[region];
    state.lastError = error;
    state.lastErrorAt = now().toUTC();
    return false;
}

std::optional<SearchPage> LiveFeedSource::fetchPage(const QString &region, int page, QString *error)
{
    // An empty configured base means each region uses its own default host.
    const QString base = m_config.apiBase.isEmpty() ? defaultApiBase(region) : m_config.apiBase;
    OutgoingRequest request;
    request.url = GameDataApi::searchUrl(base, region, page);
    request.timeout = m_config.requestTimeout;

    HttpAnswer answer;
    // A 401 means the token ended early (revoked, or the clocks disagree): one new token, one retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<QByteArray> token = currentToken(error);
        if (!token)
            return std::nullopt;
        request.headers = { { QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + *token },
            { QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json") } };
        answer = m_http.perform(request);
        // Any status other than 401 ends the loop, including 0 for a transport error; a second 401
        // falls through to the failure message.
        if (answer.status != 401)
            break;
        // dropToken clears the token only while it is still the one this request used, so a newer
        // token stored meanwhile by another caller is kept.
        dropToken(*token);
    }
    // For a 429, describeFailure also starts the pause.
    if (answer.status != 200) {
        *error = describeFailure(answer, QStringLiteral("page %1").arg(page));
        return std::nullopt;
    }
    QString reason;
    std::optional<SearchPage> result = ApiAnswers::readSearchPage(answer.body, &reason);
    if (!result)
        *error = QStringLiteral("page %1: %2").arg(page).arg(reason);
    return result;
}

std::optional<QByteArray> LiveFeedSource::currentToken(QString *error)
{
    {
        std::lock_guard lock(m_mutex);
        // The lock is released before the token request, so two callers that both find the token
        // stale each fetch one, and the later store wins.
        if (!m_token.isEmpty() && now() < m_tokenRenewAt)
            return m_token;
    }
    OutgoingRequest request;
    request.method = "POST";
    request.url = m_config.tokenUrl;
    request.basicUser = m_config.credentials.clientId;
    request.basicPassword = m_config.credentials.clientSecret;
    request.headers = { { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded") } };
    request.body = QByteArrayLiteral("grant_type=client_credentials");
    request.timeout = m_config.requestTimeout;
    // The time is taken before sending, so the computed expiry errs early by the length of the
    // request.
    const QDateTime asked = now();
    const HttpAnswer answer = m_http.perform(request);
    if (answer.status != 200) {
        *error = describeFailure(answer, QStringLiteral("token"));
        if (answer.status == 400 || answer.status == 401)
            *error += QStringLiteral(" (check the API credentials)");
        return std::nullopt;
    }
    QString reason;
    const std::optional<TokenAnswer> token = ApiAnswers::readToken(answer.body, &reason);
    if (!token) {
        *error = QStringLiteral("token: %1").arg(reason);
        return std::nullopt;
    }
    // Renew well before the end, and for short-lived tokens halfway through.
    const qint64 margin = std::min(tokenRenewMarginSeconds, token->expiresInSeconds / 2);
    std::lock_guard lock(m_mutex);
    m_token = token->accessToken;
    m_tokenExpiry = asked.addSecs(token->expiresInSeconds).toUTC();
    // For example, 86400 seconds gives a margin of 300, so renewal comes five minutes before the
    // end; 120 seconds gives min(300, 60) = 60, so renewal comes halfway.
    m_tokenRenewAt = m_tokenExpiry.addSecs(-margin);
    return m_token;
}

void LiveFeedSource::dropToken(const QByteArray &token)
{
    std::lock_guard lock(m_mutex);
    if (m_token == token) {
        m_token.clear();
        // With the token empty, currentToken fetches a new one and health() reports no expiry.
        m_tokenExpiry = QDateTime();
        m_tokenRenewAt = QDateTime();
    }
}

QString LiveFeedSource::describeFailure(const HttpAnswer &answer, const QString &what)
{
    // Status 0 carries the transport error text from HttpClient.
    if (answer.status == 0)
        return QStringLiteral("%1: %2").arg(what, answer.error);
    if (answer.status == 429) {
        // noteRateLimit takes the mutex itself, so it runs before the lock here; std::mutex is not
        // recursive.
        noteRateLimit(answer.retryAfter);
        std::lock_guard lock(m_mutex);
        return QStringLiteral("%1: rate limited (HTTP 429), paused until %2")
            .arg(what, m_backOffUntil.toUTC().toString(Qt::ISODate));
    }
    return QStringLiteral("%1: HTTP %2").arg(what).arg(answer.status);
}

void LiveFeedSource::noteRateLimit(const QByteArray &retryAfter)
{
    std::lock_guard lock(m_mutex);
    const QDateTime current = now();
    ++m_rateLimitStrikes;
    // Without a usable Retry-After, each further 429 in a row doubles the pause.
    const qint64 doubled = firstRateLimitPauseSeconds << std::min(m_rateLimitStrikes - 1, 6);
    // A Retry-After that yields a value wins over the doubling; the lower bound of 1 second keeps
    // a zero or past value a real pause.
    const qint64 pause = std::clamp<qint64>(
        GameDataApi::retryAfterSeconds(retryAfter, current).value_or(doubled), 1, longestRateLimitPauseSeconds);
    m_backOffUntil = current.addSecs(pause).toUTC();
}

std::shared_ptr<const FeedSnapshot> LiveFeedSource::feed(const QString &region) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_states.constFind(region);
    // An unknown region gets nullptr.
    return it == m_states.constEnd() ? nullptr : it->feed;
}

SourceHealth LiveFeedSource::health(const QString &region) const
{
    std::lock_guard lock(m_mutex);
    // value() copies the state, and an unknown region gets an empty one.
    const RegionState state = m_states.value(region);
    SourceHealth health;
    health.region = region;
    health.lastSuccess = state.lastSuccess;
    health.lastErrorAt = state.lastErrorAt;
    health.lastError = state.lastError;
    health.tokenExpiry = m_token.isEmpty() ? QDateTime() : m_tokenExpiry;
    // A pause that has passed shows as none, although m_backOffUntil keeps its value until the
    // next success.
    health.backOffUntil = m_backOffUntil.isValid() && now() < m_backOffUntil ? m_backOffUntil : QDateTime();
    health.feed = state.feed;
    return health;
}

QByteArray LiveFeedSource::statusJson() const
{
    QJsonArray regions;
    // Each health() call takes the lock separately, so the regions are not read as one consistent
    // moment.
    for (const QString &region : m_config.regions)
        regions.append(health(region).toJson());
    QJsonObject root;
    root.insert(QStringLiteral("source"), QStringLiteral("api"));
    root.insert(QStringLiteral("regions"), regions);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
