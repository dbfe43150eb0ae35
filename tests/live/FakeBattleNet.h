#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <thread>

// A stand-in for the Battle.net OAuth token endpoint and the Game Data API's connected-realm
// search on 127.0.0.1, run in the test process. It checks what the real ones check (basic
// authentication and the form on the token endpoint, a live bearer token and the namespace on
// the search), serves pages set by the test, and misbehaves on request.
class FakeBattleNet {
public:
    // What the next request to an endpoint gets instead of the normal answer.
    struct Trouble {
        int status = 200; // 0: answer normally (to reach a later request)
        QByteArray body;
        QByteArray retryAfter;
        bool hang = false; // answer nothing until the fake shuts down
    };

    FakeBattleNet();
    ~FakeBattleNet();

    QString baseUrl() const;
    QString tokenUrl() const;

    void setCredentials(const QByteArray &clientId, const QByteArray &clientSecret);
    void setPages(const QString &region, const QList<QByteArray> &pages);
    void setTokenLifetime(int seconds);
    // Every token handed out so far is refused from now on.
    void revokeTokens();
    void queueSearchTrouble(const Trouble &trouble);
    void queueTokenTrouble(const Trouble &trouble);

    int tokenRequests() const;
    // "region page token" for every search request, in order.
    QStringList searchLog() const;

private:
    void answerToken(const httplib::Request &request, httplib::Response &response);
    void answerSearch(const httplib::Request &request, httplib::Response &response);
    bool troubleAnswered(std::unique_lock<std::mutex> &lock, QList<Trouble> &queue, httplib::Response &response);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_shuttingDown = false;
    QByteArray m_clientId = "test-client";
    QByteArray m_clientSecret = "test-secret";
    QHash<QString, QList<QByteArray>> m_pages;
    int m_tokenLifetime = 86399;
    int m_tokensIssued = 0;
    QSet<QByteArray> m_validTokens;
    QList<Trouble> m_searchTrouble;
    QList<Trouble> m_tokenTrouble;
    int m_tokenRequests = 0;
    QStringList m_searchLog;
};

// The hand-written answers in tests/data/battlenet.
QByteArray battleNetAnswer(const QString &fileName);
