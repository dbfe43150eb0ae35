#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stop_token>

// A blocking HTTP(S) GET for worker threads (and for the few places where the UI is meant to wait).
// It needs no event loop on the calling thread, and handles no events of it while waiting.
namespace HttpFetch {

struct Options {
    // Whole-request limit: connecting, waiting and reading together.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // A larger body is refused rather than held in memory.
    qint64 maxBodyBytes = 32 * 1024 * 1024;
    // A stop request aborts the fetch at once; the caller gets an ordinary failure.
    std::stop_token stop;
};

struct Result {
    std::optional<QByteArray> body; // set only for a complete 2xx answer
    int status = 0; // HTTP status, 0 when no answer arrived
    QString error; // why body is empty
    bool aborted = false; // ended by a stop request or by the application ending
    QByteArray retryAfter; // the answer's Retry-After header, if it had one
};

// A request other than a plain GET: a form POST, or one that carries credentials in its headers.
struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // A request that carries a secret is never sent on to wherever a redirect points; the
    // redirect comes back as a failure instead.
    bool followRedirects = true;
};

Result get(const QUrl &url, const Options &options);
Result get(const QUrl &url);
Result send(const Request &request, const Options &options);

// The User-Agent of every request this program makes: the application name as a product token
// (what a token cannot hold, such as spaces, becomes '-') and the version, as in "Tarnwick/2.0.0",
// "tarnwick-status/2.0.0" and "Tarnwick-Crash-Collector/2.0.0".
QByteArray userAgent();

} // namespace HttpFetch
