#include "platform/HttpFetch.h"

#include "platform/Version.h"
#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcHttp, "tarnwick.http")

namespace HttpFetch {

namespace {

Result failure(const QString &error)
{
    Result result;
    result.error = error;
    return result;
}

Result abortedFailure()
{
    Result result = failure(QStringLiteral("aborted"));
    result.aborted = true;
    return result;
}

// The answer a waiting caller gets. However the request ends (it finishes, it is aborted, or it is
// dropped unrun because the network thread ended first), the caller gets a result, never a broken
// promise.
class PendingAnswer {
public:
    PendingAnswer() = default;
    PendingAnswer(const PendingAnswer &) = delete;
    PendingAnswer &operator=(const PendingAnswer &) = delete;
    ~PendingAnswer()
    {
        if (!m_settled)
            m_promise.set_value(abortedFailure());
    }
    std::future<Result> future() { return m_promise.get_future(); }
    // Network thread only (or the last owner, in the destructor).
    void settle(Result result)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_promise.set_value(std::move(result));
    }

private:
    std::promise<Result> m_promise;
    bool m_settled = false;
};

// What a stop request needs to find its request on the network thread.
struct RequestHandle {
    QPointer<QNetworkReply> reply; // network thread only
    std::atomic<bool> stopped { false };
};

std::mutex g_networkMutex;

// One network thread for the whole process, with one QNetworkAccessManager: setting up a manager
// (and its own HTTP thread) for every fetch costs far more than the fetch itself, and a kept-alive
// connection serves the next refresh. Callers block on a future, so they handle no events while
// they wait.
class NetworkThread {
public:
    static NetworkThread *instanceLocked()
    {
        static bool stopped = false;
        if (s_running || stopped || !QCoreApplication::instance())
            return s_running;
        s_running = new NetworkThread;
        // Stopped while the application object is destroyed, before Qt's own state goes.
        qAddPostRoutine([] {
            std::lock_guard lock(g_networkMutex);
            stopped = true;
            delete s_running;
            s_running = nullptr;
        });
        return s_running;
    }

    // Starts the request on the network thread; the answer is settled however the request ends.
    void start(const Request &outgoing, const Options &options, std::shared_ptr<PendingAnswer> answer,
        std::shared_ptr<RequestHandle> handle)
    {
        QMetaObject::invokeMethod(
            m_context, [this, outgoing, options, answer, handle] { run(outgoing, options, answer, handle); },
            Qt::QueuedConnection);
    }

    // Any thread. Queued behind the start, so it finds the reply the start made; a start that
    // has not run yet sees the flag instead.
    void abort(const std::shared_ptr<RequestHandle> &handle)
    {
        handle->stopped = true;
        QMetaObject::invokeMethod(
            m_context,
            [handle] {
                if (handle->reply)
                    handle->reply->abort();
            },
            Qt::QueuedConnection);
    }

    static NetworkThread *s_running;

private:
    // Started through WorkerThread, so the network thread has an alternate signal stack like every
    // thread the application starts.
    NetworkThread()
        : m_thread(WorkerThread::startEventLoop(QStringLiteral("tarnwick-network")))
    {
        m_context = new QObject;
        m_context->moveToThread(m_thread.get());
        QObject::connect(m_thread.get(), &QThread::finished, m_context, [this] {
            delete m_manager;
            m_manager = nullptr;
        });
    }

    ~NetworkThread()
    {
        m_thread->quit();
        m_thread->wait();
        delete m_context;
    }

    void run(const Request &outgoing, const Options &options, const std::shared_ptr<PendingAnswer> &answer,
        const std::shared_ptr<RequestHandle> &handle)
    {
        if (handle->stopped.load()) {
            answer->settle(abortedFailure());
            return;
        }
        if (!m_manager) {
            m_manager = new QNetworkAccessManager;
            m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        QNetworkRequest request(outgoing.url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
        if (!outgoing.followRedirects)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto &[name, value] : outgoing.headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = outgoing.method == "GET"
            ? m_manager->get(request)
            : m_manager->sendCustomRequest(request, outgoing.method, outgoing.body);
        handle->reply = reply;

        struct State {
            QByteArray body;
            bool tooLarge = false;
            bool tooSlow = false;
        };
        auto state = std::make_shared<State>();
        const qint64 maxBodyBytes = options.maxBodyBytes;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBodyBytes] {
            const QByteArray chunk = reply->readAll();
            if (state->body.size() + chunk.size() > maxBodyBytes) {
                state->tooLarge = true;
                reply->abort();
                return;
            }
            state->body += chunk;
        });
        // One limit for the whole request, so a server that trickles bytes is cut off too.
        auto *deadline = new QTimer(reply);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [reply, state] {
            state->tooSlow = true;
            reply->abort();
        });
        deadline->start(options.timeout);
        const auto timeout = options.timeout;
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, answer, handle, maxBodyBytes, timeout] {
            reply->deleteLater();
            if (!state->tooLarge && !state->tooSlow && reply->bytesAvailable() > 0) {
                const QByteArray rest = reply->readAll();
                if (state->body.size() + rest.size() > maxBodyBytes)
                    state->tooLarge = true;
                else
                    state->body += rest;
            }
            if (handle->stopped.load()) {
                answer->settle(abortedFailure());
                return;
            }
            Result result;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            result.retryAfter = reply->rawHeader(QByteArrayLiteral("Retry-After")).left(64);
            if (state->tooLarge)
                result.error = QStringLiteral("answer larger than %1 bytes").arg(maxBodyBytes);
            else if (state->tooSlow)
                result.error = QStringLiteral("no complete answer within %1 ms").arg(timeout.count());
            else if (result.status != 0 && (result.status < 200 || result.status > 299))
                result.error = QStringLiteral("HTTP status %1").arg(result.status);
            else if (reply->error() != QNetworkReply::NoError)
                result.error = reply->errorString();
            else if (result.status == 0)
                result.error = QStringLiteral("no HTTP answer");
            else
                result.body = state->body;
            answer->settle(std::move(result));
        });
    }

    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr;
    QNetworkAccessManager *m_manager = nullptr; // lives and dies on m_thread
};

NetworkThread *NetworkThread::s_running = nullptr;

} // namespace

QByteArray userAgent()
{
    // tchar of RFC 9110, 5.6.2.
    static const QByteArray tokenMarks = QByteArrayLiteral("!#$%&'*+-.^_`|~");
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    for (char &c : name) {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && !tokenMarks.contains(c))
            c = '-';
    }
    if (name.isEmpty())
        name = QByteArrayLiteral("Tarnwick");
    return name + '/' + QByteArrayLiteral(TARNWICK_VERSION);
}

Result get(const QUrl &url)
{
    return get(url, Options {});
}

Result get(const QUrl &url, const Options &options)
{
    Request request;
    request.url = url;
    return send(request, options);
}

Result send(const Request &outgoing, const Options &options)
{
    const QUrl &url = outgoing.url;
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return failure(QStringLiteral("not an http or https URL: %1").arg(url.toString()));
    if (options.stop.stop_requested())
        return abortedFailure();
    auto answer = std::make_shared<PendingAnswer>();
    std::future<Result> future = answer->future();
    auto handle = std::make_shared<RequestHandle>();
    {
        std::lock_guard lock(g_networkMutex);
        NetworkThread *network = NetworkThread::instanceLocked();
        if (!network)
            return failure(QStringLiteral("the application is not running"));
        network->start(outgoing, options, std::move(answer), handle);
    }
    // Runs at once when the stop was requested in between.
    const std::stop_callback abortOnStop(options.stop, [handle] {
        std::lock_guard lock(g_networkMutex);
        if (NetworkThread::s_running)
            NetworkThread::s_running->abort(handle);
    });
    // The request keeps its own deadline; this one only guards against a network thread that
    // stopped (the application ending) before it could answer.
    if (future.wait_for(options.timeout + std::chrono::seconds(5)) != std::future_status::ready) {
        qCWarning(lcHttp) << "no answer from the network thread for" << url.toString();
        return failure(QStringLiteral("no answer within %1 ms").arg(options.timeout.count()));
    }
    return future.get();
}

} // namespace HttpFetch
