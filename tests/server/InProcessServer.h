#pragma once

#include "server/http/HttpLimits.h"
#include "server/http/HttpRouter.h"
#include "server/http/HttpServer.h"

#include <QString>
#include <QUrl>
#include <functional>

// The server's HTTP engine on 127.0.0.1 with a free port, serving the routes the caller sets up,
// for the life of the object.
class InProcessServer {
public:
    explicit InProcessServer(const std::function<void(HttpRouter &)> &setUp, HttpLimits limits = {});
    ~InProcessServer();

    bool isRunning() const { return m_running; }
    int port() const { return m_server.port(); }
    QString baseUrl() const;
    QUrl url(const QString &path) const { return QUrl(baseUrl() + path); }
    HttpServer &server() { return m_server; }

private:
    HttpServer m_server;
    bool m_running = false;
};
