#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request as a route sees it: read whole, within the route's limits.
struct HttpRequest {
    std::string method;
    std::string path; // the target up to '?', not decoded
    std::string query; // after '?', not decoded
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string remoteAddress;

    // The first header of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};
