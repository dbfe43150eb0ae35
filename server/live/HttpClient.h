#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <chrono>

struct OutgoingRequest {
    QByteArray method = "GET";
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // HTTP basic authentication; empty user: none.
    QByteArray basicUser;
    QByteArray basicPassword;
    std::chrono::milliseconds timeout { 20000 };
};

struct HttpAnswer {
    int status = 0; // 0: no answer (error says why)
    QByteArray body;
    QByteArray retryAfter; // the Retry-After header, if any
    QString error;
};

// Blocking HTTP(S) requests through libcurl for the server's own outgoing calls. Every request
// has a deadline, answers are capped in size, redirects are not followed, and a raised cancel
// flag ends a request in progress within about a second.
class HttpClient {
public:
    explicit HttpClient(const std::atomic<bool> &cancelled);
    HttpAnswer perform(const OutgoingRequest &request) const;

    static constexpr qsizetype maxBodySize = 16 * 1024 * 1024;

private:
    const std::atomic<bool> &m_cancelled;
};
