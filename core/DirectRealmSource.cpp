/*
 * Reads one region's connected-realm list from a game-data API and turns it into a live feed
 * document. read checks the credentials, the addresses and any pause, then fetches search pages
 * one at a time, calling tokenFor before each request. tokenFor keeps an OAuth client-credentials
 * token between calls, tied to a digest of the token address, client ID and secret. Rate limits
 * and repeated server errors set a pause that makes later reads fail at once. A successful read
 * clears the pause and both strike counters, and reset clears the cached token too. Time comes
 * from the injected clock when one is given.
 */
#include "core/DirectRealmSource.h"

#include "gamedata/ApiAnswers.h"
#include "gamedata/GameDataApi.h"
#include "gamedata/LiveFeedDocument.h"
#include "platform/HttpFetch.h"
#include "platform/ServiceAddress.h"

#include <QCryptographicHash>
#include <QLocale>
#include <algorithm>

namespace {

// A region is a handful of pages; more is not an answer of the API.
constexpr int kMaxPages = 20;
// A token is renewed up to five minutes before it would end.
constexpr qint64 kTokenRenewMarginSeconds = 300;
// The pause after a first 429 that has no usable Retry-After.
constexpr qint64 kFirstRateLimitPauseSeconds = 60;
// Upper bound for any rate-limit pause, Retry-After included.
constexpr qint64 kLongestPauseSeconds = 3600;
// The first 5xx may be a blip and pauses nothing; each one after it doubles the pause from a minute.
constexpr qint64 kFirstServerErrorPauseSeconds = 60;
// Upper bound for the doubling server-error pause.
constexpr qint64 kLongestServerErrorPauseSeconds = 1800;

} // namespace

// HttpFetch's timeout message becomes whole seconds, at least 1: a 30000 ms timeout reads "timed
// out after 30 s", and a 500 ms one "timed out after 1 s". Any other error text passes through
// unchanged.
QString DirectRealmSource::describeNoAnswer(const HttpFetch::Result &result, std::chrono::milliseconds timeout)
{
    if (result.error.startsWith(QLatin1String("no complete answer within")))
        return QStringLiteral("timed out after %1 s").arg(std::max<qint64>(timeout.count() / 1000, 1));
    return result.error;
}

DirectRealmSource::DirectRealmSource(Clock clock)
    : m_clock(std::move(clock))
{
}

QDateTime DirectRealmSource::now() const
{
    // Without a clock, the current UTC time is used.
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Drops the cached token, any pause and both strike counters.
void DirectRealmSource::reset()
{
    m_token.clear();
    m_tokenRenewAt = QDateTime();
    m_tokenOwner.clear();
    m_pausedUntil = QDateTime();
    m_pauseReason.clear();
    m_rateLimitStrikes = 0;
    m_serverErrorStrikes = 0;
}

DirectRealmSource::Answer DirectRealmSource::failed(Outcome outcome, const QString &error)
{
    Answer answer;
    answer.outcome = outcome;
    answer.error = error;
    return answer;
}

void DirectRealmSource::noteRateLimit(const QByteArray &retryAfter)
{
    ++m_rateLimitStrikes;
    const QDateTime current = now();
    // Without a usable Retry-After, each further 429 in a row doubles the pause.
    const qint64 doubled = kFirstRateLimitPauseSeconds << std::min(m_rateLimitStrikes - 1, 6);
    const qint64 pause = std::clamp<qint64>(
        GameDataApi::retryAfterSeconds(retryAfter, current).value_or(doubled), 1, kLongestPauseSeconds);
    m_pausedUntil = current.addSecs(pause);
    m_pauseReason = QStringLiteral("HTTP 429");
}

void DirectRealmSource::noteServerError()
{
    ++m_serverErrorStrikes;
    // A lone 5xx counts as a strike but sets no pause.
    if (m_serverErrorStrikes < 2)
        return;
    // Strike 2 pauses 60 s, strike 3 pauses 120 s and so on; strike 7 would be 1920 s and is
    // capped at 1800.
    const qint64 pause = std::min(
        kFirstServerErrorPauseSeconds << std::min(m_serverErrorStrikes - 2, 10), kLongestServerErrorPauseSeconds);
    m_pausedUntil = now().addSecs(pause);
    m_pauseReason = QStringLiteral("%1 server errors in a row").arg(m_serverErrorStrikes);
}

bool DirectRealmSource::tokenFor(
    const RealmSource &source, const QString &secret, std::stop_token stop, Answer &failure)
{
    const QUrl tokenUrl = source.tokenAddress();
    // The owner is a digest, so the secret itself is kept in one place only.
    const QString owner = QString::fromLatin1(QCryptographicHash::hash(
        (tokenUrl.toString() + QLatin1Char('\n') + source.clientId + QLatin1Char('\n') + secret).toUtf8(),
        QCryptographicHash::Sha256)
                                                  .toHex());
    // Other credentials or another token address invalidate the cached token.
    if (owner != m_tokenOwner) {
        m_token.clear();
        m_tokenOwner = owner;
    }
    // A cached token is reused until its renewal time.
    if (!m_token.isEmpty() && now() < m_tokenRenewAt)
        return true;

    HttpFetch::Request request;
    request.method = "POST";
    request.url = tokenUrl;
    request.followRedirects = false;
    // As the server's live source sends them: Battle.net's client IDs and secrets are letters and
    // digits, which need no escaping.
    const QByteArray user = source.clientId.toUtf8();
    const QByteArray password = secret.toUtf8();
    request.headers = {
        { QByteArrayLiteral("Authorization"), QByteArrayLiteral("Basic ") + (user + ':' + password).toBase64() },
        { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded") },
        { QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json") },
    };
    request.body = QByteArrayLiteral("grant_type=client_credentials");
    HttpFetch::Options options;
    options.timeout = m_timeout;
    options.maxBodyBytes = 64 * 1024;
    options.stop = stop;
    // Taking the time before the request makes the renewal time count from the asking, never later
    // than the server's own clock.
    const QDateTime asked = now();
    const HttpFetch::Result result = HttpFetch::send(request, options);
    // Status 0 means no HTTP answer at all. The host and the bare reason are given separately from
    // the full error text.
    if (result.status == 0) {
        failure = failed(Outcome::Unreachable, QStringLiteral("token: %1").arg(describeNoAnswer(result, m_timeout)));
        failure.host = tokenUrl.host();
        failure.reason = describeNoAnswer(result, m_timeout);
        return false;
    }
    // Refused credentials count no strike and set no pause.
    if (result.status == 400 || result.status == 401 || result.status == 403) {
        failure = failed(
            Outcome::Refused, QStringLiteral("token: HTTP %1, the client ID or secret was refused").arg(result.status));
        return false;
    }
    if (result.status == 429) {
        noteRateLimit(result.retryAfter);
        failure = failed(Outcome::RateLimited,
            QStringLiteral("token: HTTP 429, paused until %1").arg(m_pausedUntil.toUTC().toString(Qt::ISODate)));
        return false;
    }
    if (result.status >= 500) {
        noteServerError();
        failure = failed(Outcome::ServerError, QStringLiteral("token: HTTP %1").arg(result.status));
        return false;
    }
    // An answer with no body reports HttpFetch's error text as not being the API.
    if (!result.body) {
        failure = failed(Outcome::NotApi, QStringLiteral("token: %1").arg(result.error));
        return false;
    }
    QString reason;
    const std::optional<TokenAnswer> token = ApiAnswers::readToken(*result.body, &reason);
    if (!token) {
        failure = failed(Outcome::NotApi, QStringLiteral("token: %1").arg(reason));
        return false;
    }
    // Renewed well before its end, and short-lived tokens halfway through.
    const qint64 margin = std::min(kTokenRenewMarginSeconds, token->expiresInSeconds / 2);
    m_token = token->accessToken;
    m_tokenRenewAt = asked.addSecs(token->expiresInSeconds - margin);
    return true;
}

DirectRealmSource::Answer DirectRealmSource::read(
    const RealmSource &source, const QString &secret, const QString &region, std::stop_token stop)
{
    // Missing credentials are reported before any address check or network use.
    if (source.clientId.isEmpty() || secret.isEmpty())
        return failed(Outcome::NoCredentials, QStringLiteral("no API client ID or secret is set"));
    const QUrl tokenUrl = source.tokenAddress();
    const QUrl base = source.apiBaseFor(region);
    // The secret goes to the token address and the token to the API: neither may cross the
    // network readable.
    for (const QUrl &address : { tokenUrl, base }) {
        // Both the token address and the API base must pass, or nothing is sent.
        if (!ServiceAddress::carriesSecretsSafely(address)) {
            return failed(Outcome::Unsafe,
                QStringLiteral("%1 is not https (plain http only to this machine)").arg(address.toDisplayString()));
        }
    }
    // While a pause lasts, read makes no request at all.
    if (m_pausedUntil.isValid() && now() < m_pausedUntil) {
        return failed(Outcome::Paused,
            QStringLiteral("paused after %1 until %2").arg(m_pauseReason, m_pausedUntil.toUTC().toString(Qt::ISODate)));
    }

    // The feed's date format has whole seconds.
    const QDateTime started = now().toUTC();
    // Milliseconds are dropped: 12:00:05.734 becomes 12:00:05.
    const QDateTime dataTime = started.addMSecs(-started.time().msec());
    QList<ConnectedRealm> connectedRealms;
    // Starts at 1 so the loop fetches the first page; that page's answer then sets the real count.
    int pageCount = 1;
    for (int page = 1; page <= pageCount; ++page) {
        HttpFetch::Result result;
        // A 401 means the token ended early (revoked, or the clocks disagree): one new token, one retry.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Answer failure;
            // A token failure ends the whole read with tokenFor's answer, including any pause it
            // noted.
            if (!tokenFor(source, secret, stop, failure))
                return failure;
            HttpFetch::Request request;
            request.url = QUrl(GameDataApi::searchUrl(base.toString(), region, page));
            request.followRedirects = false;
            request.headers = { { QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + m_token },
                { QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json") } };
            HttpFetch::Options options;
            options.timeout = m_timeout;
            options.maxBodyBytes = 16 * 1024 * 1024;
            options.stop = stop;
            result = HttpFetch::send(request, options);
            if (result.status != 401)
                break;
            // Clearing the token makes tokenFor fetch a fresh one on the second attempt. A second
            // 401 leaves the loop and is reported as Refused below.
            m_token.clear();
        }
        const QString where = QStringLiteral("page %1").arg(page);
        if (result.status == 0) {
            Answer answer = failed(
                Outcome::Unreachable, QStringLiteral("%1: %2").arg(where, describeNoAnswer(result, m_timeout)));
            answer.host = base.host();
            answer.reason = describeNoAnswer(result, m_timeout);
            return answer;
        }
        if (result.status == 429) {
            noteRateLimit(result.retryAfter);
            return failed(Outcome::RateLimited,
                QStringLiteral("%1: HTTP 429, paused until %2")
                    .arg(where, m_pausedUntil.toUTC().toString(Qt::ISODate)));
        }
        if (result.status >= 500) {
            noteServerError();
            return failed(Outcome::ServerError, QStringLiteral("%1: HTTP %2").arg(where).arg(result.status));
        }
        if (result.status == 401 || result.status == 403)
            return failed(
                Outcome::Refused, QStringLiteral("%1: HTTP %2 with a new token").arg(where).arg(result.status));
        if (!result.body)
            return failed(Outcome::NotApi, QStringLiteral("%1: %2").arg(where, result.error));
        QString reason;
        const std::optional<SearchPage> answer = ApiAnswers::readSearchPage(*result.body, &reason);
        if (!answer)
            return failed(Outcome::NotApi, QStringLiteral("%1: %2").arg(where, reason));
        // An answer for another page than the one asked is treated as not being the API.
        if (answer->page != page)
            return failed(
                Outcome::NotApi, QStringLiteral("asked for page %1, got page %2").arg(page).arg(answer->page));
        if (page == 1) {
            // A count of 0 is taken as 1; more than kMaxPages pages is rejected.
            pageCount = std::max(answer->pageCount, 1);
            if (pageCount > kMaxPages)
                return failed(Outcome::NotApi, QStringLiteral("%1 pages is more than a region has").arg(pageCount));
        } else if (answer->pageCount != pageCount) {
            return failed(Outcome::NotApi,
                QStringLiteral("the page count changed from %1 to %2 during the reading")
                    .arg(pageCount)
                    .arg(answer->pageCount));
        }
        // Realms are gathered in page order.
        connectedRealms += answer->results;
    }

    const LiveFeedDocument document = LiveFeedDocument::build(connectedRealms, region, dataTime);
    // An empty feed counts as a failure and leaves the strike counters untouched.
    if (document.servers == 0)
        return failed(Outcome::NotApi, QStringLiteral("the API listed no realms"));
    // Only a complete read clears the strikes and the pause.
    m_rateLimitStrikes = 0;
    m_serverErrorStrikes = 0;
    m_pausedUntil = QDateTime();
    Answer answer;
    answer.outcome = Outcome::Read;
    answer.feed = document.xml;
    answer.realms = document.servers;
    return answer;
}
