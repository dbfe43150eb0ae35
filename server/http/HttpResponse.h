#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What a route answers. The body is shared so a document prepared once can be sent to many
// clients without a copy.
struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::shared_ptr<const std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool closeConnection = false;
    // An answer to HEAD that did not make its body: no Content-Length rather than a wrong one.
    bool lengthUnknown = false;

    static HttpResponse text(int status, std::string text, std::string contentType = "text/plain; charset=utf-8");
    std::size_t bodySize() const { return body ? body->size() : 0; }
};
