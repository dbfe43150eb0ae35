#pragma once

#include "server/http/HttpRequest.h"
#include "server/http/HttpResponse.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The routes of a server: exact method and path, each with the largest body it reads and whether
// its work may block (file or database access, password hashing), which then runs on the
// server's worker pool instead of an I/O thread. A blocking route may also have a way to answer
// at once, tried on the I/O thread first: it answers only what it can without waiting (nullopt
// hands the request to the pool), and saves the common case the trip through the pool.
class HttpRouter {
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    using AtOnce = std::function<std::optional<HttpResponse>(const HttpRequest &)>;
    enum class Work { Quick, Blocking };
    struct Route {
        std::string method;
        std::string path;
        std::size_t maxBodyBytes;
        Work work;
        Handler handler;
        AtOnce atOnce;
    };

    // Enough for any request the clients send to a route that takes no body.
    static constexpr std::size_t smallBodyBytes = 4 * 1024;

    void add(std::string method, std::string path, Handler handler, std::size_t maxBodyBytes = smallBodyBytes,
        Work work = Work::Quick, AtOnce atOnce = {});
    // The route for a method and path (HEAD finds GET), or nullptr; *pathKnown tells whether the
    // path has a route under another method.
    const Route *find(std::string_view method, std::string_view path, bool *pathKnown) const;
    // The methods the path answers, as an Allow header lists them ("GET, HEAD").
    std::string allowed(std::string_view path) const;
    // The largest body any route reads.
    std::size_t largestBody() const;

private:
    std::vector<Route> m_routes;
};
