/*
 * Runs one blocking HTTP request through libcurl's easy interface and returns the status, body and
 * Retry-After value, or an error text. Three callbacks share a Transfer on perform's stack: onBody
 * collects the body up to maxBodySize, onHeader picks out Retry-After, and onProgress aborts once
 * the shared cancel flag is set. Each call makes and frees its own handle and header list.
 */
#include "server/live/HttpClient.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

struct Transfer {
    QByteArray body;
    QByteArray retryAfter;
    bool tooLarge = false;
    const std::atomic<bool> *cancelled = nullptr;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than given makes libcurl stop with a write error. tooLarge lets
    // perform report that as a size failure instead.
    if (transfer->body.size() + qsizetype(bytes) > HttpClient::maxBodySize) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    const QByteArray line(data, qsizetype(bytes));
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare("retry-after", Qt::CaseInsensitive) == 0)
        transfer->retryAfter = line.mid(colon + 1).trimmed().left(64);
    return bytes;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *transfer = static_cast<const Transfer *>(user);
    // A nonzero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return transfer->cancelled->load() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

HttpClient::HttpClient(const std::atomic<bool> &cancelled)
    : m_cancelled(cancelled)
{
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once however many clients are made, on
    // whatever threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpAnswer HttpClient::perform(const OutgoingRequest &request) const
{
    HttpAnswer answer;
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        answer.error = QStringLiteral("cannot set up a request");
        return answer;
    }
    Transfer transfer;
    transfer.cancelled = &m_cancelled;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto &[name, value] : request.headers) {
        const QByteArray line = name + ": " + value;
        curl_slist *appended = curl_slist_append(headers.get(), line.constData());
        if (!appended) {
            answer.error = QStringLiteral("cannot set up a request");
            return answer;
        }
        // curl_slist_append returns the head of the same list, so the old pointer is released, not
        // freed, before the result is taken. On failure, the list built so far is still freed by
        // the deleter.
        static_cast<void>(headers.release());
        headers.reset(appended);
    }

    CURL *h = easy.get();
    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(request.timeout.count()));
    // This rejects an answer whose announced length is too big early; onBody still caps answers
    // that announce none.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBodySize));
    // An empty string offers every encoding libcurl can decode, and onBody's cap applies to the
    // decoded bytes.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "tarnwick-server");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // Progress reporting must be on, or the cancel callback is never called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (!request.basicUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.basicUser.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.basicPassword.constData());
    }
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // libcurl does not copy the body given here, so request must stay alive until perform
        // returns.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            answer.error = QStringLiteral("answer larger than %1 bytes").arg(maxBodySize);
        else if (code == CURLE_ABORTED_BY_CALLBACK)
            answer.error = QStringLiteral("cancelled");
        else if (code == CURLE_OPERATION_TIMEDOUT)
            answer.error = QStringLiteral("timed out after %1 ms").arg(request.timeout.count());
        else
            answer.error = QString::fromUtf8(curl_easy_strerror(code));
        return answer;
    }
    long status = 0;
    // Any HTTP status, 4xx and 5xx included, counts as an answer; only transport failures set
    // error.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    answer.status = int(status);
    answer.body = std::move(transfer.body);
    answer.retryAfter = std::move(transfer.retryAfter);
    return answer;
}
