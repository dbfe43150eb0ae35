/*
 * Serves a canned update list over HTTP on a free loopback port from a background thread, and logs
 * each request to the update path with its host, version and application parameters. The handler
 * answers with the status and body that setAnswer last stored, and requests() returns a copy of
 * the log. The handler thread and the test thread share these fields under one mutex.
 */
#include "tests/updates/UpdateListServer.h"

#include <chrono>

UpdateListServer::UpdateListServer()
{
    m_server.Get("/updates/write.php", [this](const httplib::Request &request, httplib::Response &response) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({ request.target, request.get_param_value("host"), request.get_param_value("version"),
            request.get_param_value("application"), request.get_param_value_count("application") });
        response.status = m_status;
        response.set_content(m_body, "application/x-plist");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Waits until the listener serves, so a request sent right after construction is not refused;
    // a failed bind leaves no positive port and skips the wait.
    while (m_port > 0 && !m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

UpdateListServer::~UpdateListServer()
{
    m_server.stop();
    m_thread.join();
}

void UpdateListServer::setAnswer(int status, const QByteArray &body)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
    m_body.assign(body.constData(), size_t(body.size()));
}

QString UpdateListServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QUrl UpdateListServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl() + pathAndQuery);
}

std::vector<UpdateListServer::Request> UpdateListServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}
