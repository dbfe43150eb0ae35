/*
 * Runs an httplib server on a free loopback port in its own thread for the object's life.
 * RecordingIntake is built on top of it with a single route, which records each post under the
 * mutex. The route then waits while replies are held, and answers with the next queued reply or
 * with 200 "ok". holdReplies and releaseReplies set m_holding and wake waiting handlers through
 * m_released.
 */
#include "tests/collector/LocalServer.h"

#include <chrono>

LocalServer::LocalServer(const std::function<void(httplib::Server &)> &setUp)
{
    // Short, so stopping doesn't wait long on the keep-alive connections of a client.
    m_server.set_keep_alive_timeout(1);
    setUp(m_server);
    // If binding fails, the port is zero or negative. No thread is started, and isRunning stays
    // false.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // This waits up to about five seconds, 1 ms per try, for the listen loop, so callers can
    // connect as soon as construction returns.
    for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer()
{
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString LocalServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

std::string RecordingIntake::Post::header(const std::string &name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

RecordingIntake::RecordingIntake()
    : m_server([this](httplib::Server &server) {
        server.Post("/crash/post.php", [this](const httplib::Request &request, httplib::Response &response) {
            std::unique_lock lock(m_mutex);
            Post post;
            post.headers.insert(request.headers.begin(), request.headers.end());
            post.body = QByteArray::fromStdString(request.body);
            m_posts.append(post);
            // Bounded, so a test that fails while holding can't hang the server's stop.
            m_released.wait_for(lock, std::chrono::seconds(20), [this] { return !m_holding; });
            const Reply reply = m_replies.isEmpty() ? Reply { 200, "ok\n" } : m_replies.takeFirst();
            response.status = reply.status;
            response.set_content(reply.body, "text/plain");
        });
    })
{
}

RecordingIntake::~RecordingIntake()
{
    // m_server is declared last, so it is destroyed first. Its stop and join run while the mutex
    // and condition variable still exist, and releasing here lets a held handler return.
    releaseReplies();
}

void RecordingIntake::queueReply(int status, const std::string &body)
{
    std::lock_guard lock(m_mutex);
    m_replies.append({ status, body });
}

void RecordingIntake::holdReplies()
{
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void RecordingIntake::releaseReplies()
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    m_released.notify_all();
}

QList<RecordingIntake::Post> RecordingIntake::posts() const
{
    std::lock_guard lock(m_mutex);
    return m_posts;
}

qsizetype RecordingIntake::postCount() const
{
    std::lock_guard lock(m_mutex);
    return m_posts.size();
}
