#pragma once

#include "core/RealmSource.h"
#include "platform/HttpFetch.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <functional>
#include <stop_token>

// Reads a region's realm status straight from the Game Data API with the player's own client, and
// makes of it the same feed document the server would serve (gamedata/), so everything after the
// fetch is the feed route's. The client-credentials token is kept until shortly before it ends; a
// 429 pauses every request until its Retry-After has passed, and 5xx answers in a row pause for
// longer each time. One instance per caller; not for several threads at once.
class DirectRealmSource {
public:
    using Clock = std::function<QDateTime()>;

    enum class Outcome {
        Read, // feed holds the region's realms
        Refused, // the token endpoint refused the client ID or secret
        Unreachable, // no answer: name, connection, time-out
        NotApi, // an answer, but not one of the API's
        RateLimited, // a 429; paused until pausedUntil
        ServerError, // a 5xx
        Paused, // still inside a pause; nothing was sent
        Unsafe, // the secret would go over plain http to another machine; nothing was sent
        NoCredentials, // no client ID or no secret
    };

    struct Answer {
        Outcome outcome = Outcome::NotApi;
        QByteArray feed;
        int realms = 0;
        // For the log and for the player: what went wrong, never a secret.
        QString error;
        // The host that did not answer and why, in a player's words (Unreachable).
        QString host;
        QString reason;
    };

    explicit DirectRealmSource(Clock clock = {});

    // One reading of region ("us", "eu"): a token when none is kept, then every page.
    Answer read(const RealmSource &source, const QString &secret, const QString &region, std::stop_token stop = {});

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Why a request got no answer: "timed out after 10 s", or the network's own words.
    static QString describeNoAnswer(const HttpFetch::Result &result, std::chrono::milliseconds timeout);
    QDateTime pausedUntil() const { return m_pausedUntil; }
    // Forgets the token and any pause (the player chose another client).
    void reset();

private:
    QDateTime now() const;
    bool tokenFor(const RealmSource &source, const QString &secret, std::stop_token stop, Answer &failure);
    Answer failed(Outcome outcome, const QString &error);
    void noteRateLimit(const QByteArray &retryAfter);
    void noteServerError();

    Clock m_clock;
    std::chrono::milliseconds m_timeout { 20000 };
    QByteArray m_token;
    QDateTime m_tokenRenewAt;
    // The client the token belongs to: another one (or another secret) needs a token of its own.
    QString m_tokenOwner;
    QDateTime m_pausedUntil;
    QString m_pauseReason;
    int m_rateLimitStrikes = 0;
    int m_serverErrorStrikes = 0;
};
