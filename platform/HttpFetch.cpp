#include "HttpFetch.h"

#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <thread>

Q_LOGGING_CATEGORY(lcHttp, "tarnwick.http")

namespace HttpFetch {

namespace {

// Runs one request to its end in an event loop of the calling thread.
Result fetchInLocalLoop(const QUrl &url, const Options &options)
{
    Result result;
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QEventLoop loop;
    QNetworkReply *reply = manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    bool tooSlow = false;

    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray chunk = reply->readAll();
        if (body.size() + chunk.size() > options.maxBodyBytes) {
            tooLarge = true;
            reply->abort();
            return;
        }
        body += chunk;
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // One limit for the whole request, so a server that trickles bytes is cut off too.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        tooSlow = true;
        reply->abort();
    });
    deadline.start(options.timeout);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    if (!tooLarge && !tooSlow && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        if (body.size() + rest.size() > options.maxBodyBytes)
            tooLarge = true;
        else
            body += rest;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (tooLarge)
        result.error = QStringLiteral("answer larger than %1 bytes").arg(options.maxBodyBytes);
    else if (tooSlow)
        result.error = QStringLiteral("no complete answer within %1 ms").arg(options.timeout.count());
    else if (result.status != 0 && (result.status < 200 || result.status > 299))
        result.error = QStringLiteral("HTTP status %1").arg(result.status);
    else if (reply->error() != QNetworkReply::NoError)
        result.error = reply->errorString();
    else if (result.status == 0)
        result.error = QStringLiteral("no HTTP answer");
    else
        result.body = body;
    delete reply;
    return result;
}

} // namespace

Result get(const QUrl &url)
{
    return get(url, Options {});
}

Result get(const QUrl &url, const Options &options)
{
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Result result;
        result.error = QStringLiteral("not an http or https URL: %1").arg(url.toString());
        return result;
    }
    // The request runs in an event loop of its own thread, so the caller (a worker, or the UI
    // thread where the behaviour wants it to wait) blocks without handling any other event meanwhile.
    Result result;
    std::thread fetcher([&] { result = fetchInLocalLoop(url, options); });
    fetcher.join();
    return result;
}

} // namespace HttpFetch
