#pragma once

#include "gamedata/ApiAnswers.h"
#include "server/live/ApiCredentials.h"
#include "server/live/HttpClient.h"
#include "server/live/SourceHealth.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct LiveSourceConfig {
    QStringList regions { QStringLiteral("us"), QStringLiteral("eu") };
    QString apiBase; // empty: each region's own https://{region}.api.blizzard.com
    QString tokenUrl = QStringLiteral("https://oauth.battle.net/token");
    ApiCredentials credentials;
    std::chrono::seconds pollInterval { 60 };
    std::chrono::milliseconds requestTimeout { 15000 };
    std::function<QDateTime()> clock; // empty: the system clock
};

// Realm status feeds built from the Battle.net Game Data API. A thread of its own polls every
// configured region once per interval; the HTTP side only asks for the current document and the
// health. A failed poll changes nothing that is served: the last complete feed stays, with the
// time of its own data.
class LiveFeedSource {
public:
    explicit LiveFeedSource(LiveSourceConfig config);
    ~LiveFeedSource();
    LiveFeedSource(const LiveFeedSource &) = delete;
    LiveFeedSource &operator=(const LiveFeedSource &) = delete;

    // Starts the poll thread, which polls every region at once and then once per interval.
    void start();
    // Ends a request in progress and joins the thread; takes about a second at most.
    void stop();

    // One complete poll of a region on the calling thread: true when a new feed is served.
    bool pollOnce(const QString &region);

    std::shared_ptr<const FeedSnapshot> feed(const QString &region) const;
    SourceHealth health(const QString &region) const;
    QByteArray statusJson() const;
    const QStringList &regions() const { return m_config.regions; }

    static QString defaultApiBase(const QString &region);

private:
    struct RegionState {
        QDateTime lastSuccess;
        QDateTime lastErrorAt;
        QString lastError;
        std::shared_ptr<const FeedSnapshot> feed;
    };

    QDateTime now() const;
    std::optional<SearchPage> fetchPage(const QString &region, int page, QString *error);
    std::optional<QByteArray> currentToken(QString *error);
    void dropToken(const QByteArray &token);
    void noteRateLimit(const QByteArray &retryAfter);
    QString describeFailure(const HttpAnswer &answer, const QString &what);
    bool fail(const QString &region, const QString &error);
    void run();

    const LiveSourceConfig m_config;
    std::atomic<bool> m_stopping { false };
    const HttpClient m_http;

    mutable std::mutex m_mutex;
    QHash<QString, RegionState> m_states;
    QByteArray m_token;
    QDateTime m_tokenExpiry;
    QDateTime m_tokenRenewAt;
    QDateTime m_backOffUntil;
    int m_rateLimitStrikes = 0;

    std::condition_variable m_wake;
    std::thread m_thread;
};
