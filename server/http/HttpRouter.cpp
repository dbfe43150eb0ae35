/*
 * Keeps routes in the order they were added and answers every query by a linear scan. find picks
 * the handler for a request, allowed lists the methods a path accepts, and largestBody reports the
 * biggest per-route body limit.
 */
#include "server/http/HttpRouter.h"

#include <algorithm>

void HttpRouter::add(
    std::string method, std::string path, Handler handler, std::size_t maxBodyBytes, Work work, AtOnce atOnce)
{
    m_routes.push_back(
        { std::move(method), std::move(path), maxBodyBytes, work, std::move(handler), std::move(atOnce) });
}

const HttpRouter::Route *HttpRouter::find(std::string_view method, std::string_view path, bool *pathKnown) const
{
    // HEAD is served by the GET route. The first matching route wins, so a repeated method and
    // path pair keeps the one added first.
    const std::string_view wanted = method == "HEAD" ? std::string_view("GET") : method;
    *pathKnown = false;
    for (const Route &route : m_routes) {
        if (route.path != path)
            continue;
        if (route.method == wanted)
            return &route;
        *pathKnown = true;
    }
    return nullptr;
}

std::size_t HttpRouter::largestBody() const
{
    // This returns 0 when no route was added.
    std::size_t largest = 0;
    for (const Route &route : m_routes)
        largest = std::max(largest, route.maxBodyBytes);
    return largest;
}

std::string HttpRouter::allowed(std::string_view path) const
{
    std::vector<std::string> methods;
    for (const Route &route : m_routes) {
        if (route.path != path)
            continue;
        methods.push_back(route.method);
        // A GET route implies HEAD, matching how find serves HEAD. Sorting and unique then drop
        // repeats, so GET and POST routes on one path give "GET, HEAD, POST", and a path with no
        // route gives an empty string.
        if (route.method == "GET")
            methods.emplace_back("HEAD");
    }
    std::sort(methods.begin(), methods.end());
    methods.erase(std::unique(methods.begin(), methods.end()), methods.end());
    std::string list;
    for (const std::string &method : methods)
        list += (list.empty() ? "" : ", ") + method;
    return list;
}
