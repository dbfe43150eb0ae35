/*
 * Starts an HttpServer on a loopback port the system picks, serves the routes the caller's
 * callback fills in, and stops it when destroyed.
 */
#include "tests/server/InProcessServer.h"

InProcessServer::InProcessServer(const std::function<void(HttpRouter &)> &setUp, HttpLimits limits)
    : m_server(limits)
{
    std::string error;
    // Port 0 asks for a free port; if listening fails, the router is never set up and m_running
    // stays false.
    if (!m_server.listen("127.0.0.1", 0, &error))
        return;
    HttpRouter router;
    setUp(router);
    m_server.start(std::move(router), 2, 2);
    m_running = true;
}

InProcessServer::~InProcessServer()
{
    m_server.stopNow();
}

QString InProcessServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port());
}
