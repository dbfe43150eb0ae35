#pragma once

#include "server/http/HttpLimits.h"
#include "server/http/HttpRouter.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// An HTTP/1.1 server (https once TLS is enabled) on Boost.Beast: a few I/O threads serve every
// connection asynchronously, and routes that block run on a bounded worker pool. Typical use:
// listen, then start with the routes, then stopGracefully.
class HttpServer {
public:
    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // PEM files: the certificate chain and its private key (not encrypted). Before listen, and
    // again while serving to take a renewed certificate: new connections use the new one, and
    // when it cannot be loaded the one in use stays.
    bool enableTls(const std::string &certificateFile, const std::string &privateKeyFile, std::string *error);
    bool tlsEnabled() const;
    // Peers (IP addresses as written by Asio) whose X-Real-IP or X-Forwarded-For header names the
    // client, and whose connections are not counted per address. Before start.
    void setTrustedProxies(std::vector<std::string> addresses);
    // Port 0 takes any free port; port() then tells which.
    bool listen(const std::string &address, int port, std::string *error);
    int port() const;

    void start(HttpRouter router, int ioThreads, int workerThreads);
    // Stops accepting, closes connections that wait for a request, and lets requests in hand
    // finish, for up to grace; then stops serving. True when nothing was cut short; otherwise
    // blocking work still running is only joined by the destructor.
    bool stopGracefully(std::chrono::milliseconds grace);
    void stopNow();

    std::size_t openConnections() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
