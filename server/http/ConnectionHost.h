#pragma once

#include <functional>
#include <string>
#include <string_view>

class HttpRouter;
struct HttpLimits;

// What a connection needs of the server that accepted it.
class ConnectionHost {
public:
    virtual ~ConnectionHost() = default;
    virtual const HttpRouter &router() const = 0;
    virtual const HttpLimits &limits() const = 0;
    // Set once a stop began: no request is read after the one in hand.
    virtual bool stopping() const = 0;
    // Runs the job on the worker pool; false when too much work is already waiting.
    virtual bool runBlocking(std::function<void()> job) = 0;
    // The access log's line for an answer about to be sent.
    virtual void logAnswer(std::string_view method, std::string_view path, int status) = 0;
    virtual void connectionClosed(const void *connection) = 0;
    // Whether a peer is a reverse proxy whose X-Real-IP or X-Forwarded-For names the client.
    virtual bool trustedProxy(const std::string &address) const = 0;
};
