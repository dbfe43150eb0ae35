#include "HttpFetch.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <future>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcHttp, "tarnwick.http")

namespace HttpFetch {

namespace {

// One network thread for the whole process, with one QNetworkAccessManager: setting up a manager
// (and its own HTTP thread) for every fetch costs far more than the fetch itself, and a kept-alive
// connection serves the next refresh. Callers block on a future, so they handle no events while
// they wait.
class NetworkThread {
public:
    static NetworkThread *instance()
    {
        static std::mutex mutex;
        static NetworkThread *running = nullptr;
        static bool stopped = false;
        std::lock_guard lock(mutex);
        if (running || stopped || !QCoreApplication::instance())
            return running;
        running = new NetworkThread;
        // Stopped while the application object is destroyed, before Qt's own state goes.
        qAddPostRoutine([] {
            std::lock_guard lock(mutex);
            stopped = true;
            delete running;
            running = nullptr;
        });
        return running;
    }

    // Starts the request on the network thread; the promise is kept however the request ends.
    void start(const QUrl &url, const Options &options, std::shared_ptr<std::promise<Result>> promise)
    {
        QMetaObject::invokeMethod(
            m_context, [this, url, options, promise] { run(url, options, promise); }, Qt::QueuedConnection);
    }

private:
    NetworkThread()
    {
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, [this] {
            delete m_manager;
            m_manager = nullptr;
        });
        m_thread.setObjectName(QStringLiteral("tarnwick-network"));
        m_thread.start();
    }

    ~NetworkThread()
    {
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    void run(const QUrl &url, const Options &options, const std::shared_ptr<std::promise<Result>> &promise)
    {
        if (!m_manager) {
            m_manager = new QNetworkAccessManager;
            m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply *reply = m_manager->get(request);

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
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, promise, maxBodyBytes, timeout] {
            reply->deleteLater();
            if (!state->tooLarge && !state->tooSlow && reply->bytesAvailable() > 0) {
                const QByteArray rest = reply->readAll();
                if (state->body.size() + rest.size() > maxBodyBytes)
                    state->tooLarge = true;
                else
                    state->body += rest;
            }
            Result result;
            result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
            promise->set_value(std::move(result));
        });
    }

    QThread m_thread;
    QObject *m_context = nullptr;
    QNetworkAccessManager *m_manager = nullptr; // lives and dies on m_thread
};

Result failure(const QString &error)
{
    Result result;
    result.error = error;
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
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return failure(QStringLiteral("not an http or https URL: %1").arg(url.toString()));
    NetworkThread *network = NetworkThread::instance();
    if (!network)
        return failure(QStringLiteral("the application is not running"));
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    network->start(url, options, std::move(promise));
    // The request keeps its own deadline; this one only guards against a network thread that
    // stopped (the application ending) before it could answer.
    if (answer.wait_for(options.timeout + std::chrono::seconds(5)) != std::future_status::ready) {
        qCWarning(lcHttp) << "no answer from the network thread for" << url.toString();
        return failure(QStringLiteral("no answer within %1 ms").arg(options.timeout.count()));
    }
    return answer.get();
}

} // namespace HttpFetch
