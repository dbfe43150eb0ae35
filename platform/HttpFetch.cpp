#include "HttpFetch.h"

#include <QLoggingCategory>
#include <httplib.h>

Q_LOGGING_CATEGORY(lcHttp, "tarnwick.http")

namespace HttpFetch {

Result get(const QUrl &url)
{
    return get(url, Options {});
}

Result get(const QUrl &url, const Options &options)
{
    Result result;
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        result.error = QStringLiteral("not an http or https URL: %1").arg(url.toString());
        return result;
    }
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const std::string base = QStringLiteral("%1://%2:%3").arg(scheme, host, QString::number(port)).toStdString();
    QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toUtf8();

    httplib::Client client(base);
    const auto timeout = options.timeout;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout - seconds);
    client.set_connection_timeout(seconds.count(), micros.count());
    client.set_read_timeout(seconds.count(), micros.count());
    client.set_write_timeout(seconds.count(), micros.count());
    client.set_follow_location(true);
    client.set_keep_alive(false);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string body;
    bool tooLarge = false;
    bool tooSlow = false;
    auto response = client.Get(
        path.toStdString(), httplib::Headers {}, [&](const httplib::Response &) { return true; },
        [&](const char *data, size_t length) {
            // The read time-out covers a single wait; a server that trickles bytes is cut off here.
            if (std::chrono::steady_clock::now() > deadline) {
                tooSlow = true;
                return false;
            }
            if (qint64(body.size() + length) > options.maxBodyBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });

    if (!response) {
        if (tooLarge)
            result.error = QStringLiteral("answer larger than %1 bytes").arg(options.maxBodyBytes);
        else if (tooSlow)
            result.error = QStringLiteral("no complete answer within %1 ms").arg(timeout.count());
        else
            result.error = QString::fromStdString(httplib::to_string(response.error()));
        return result;
    }
    result.status = response->status;
    if (response->status < 200 || response->status > 299) {
        result.error = QStringLiteral("HTTP status %1").arg(response->status);
        return result;
    }
    result.body = QByteArray(body.data(), qsizetype(body.size()));
    return result;
}

} // namespace HttpFetch
