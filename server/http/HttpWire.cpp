#include "server/http/HttpWire.h"

#include "server/http/HttpDate.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>
#include <ctime>

namespace HttpWire {

std::string responseHead(const HttpResponse &response, unsigned minorVersion, bool keepAlive)
{
    const auto reason
        = boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(unsigned(response.status)));
    std::string head;
    head.reserve(256);
    head += minorVersion == 0 ? "HTTP/1.0 " : "HTTP/1.1 ";
    head += std::to_string(response.status);
    head += ' ';
    head.append(reason.data(), reason.size());
    head += "\r\nServer: tarnwick-server\r\nDate: ";
    head += currentDate();
    if (!response.contentType.empty()) {
        head += "\r\nContent-Type: ";
        head += response.contentType;
        // A browser must take every answer as the type it is sent as: a JSON answer that quotes a
        // realm's name must never be run as a page or a script.
        head += "\r\nX-Content-Type-Options: nosniff";
        // A page that sets no policy of its own loads nothing and may not be framed, so no other
        // site can dress it up or lay it under a click.
        const bool page = response.contentType.rfind("text/html", 0) == 0;
        if (page && std::none_of(response.headers.begin(), response.headers.end(), [](const auto &field) {
                return field.first == "Content-Security-Policy";
            }))
            head
                += "\r\nContent-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";
    }
    // A 304 carries no body, and a length there would have to be that of the full answer.
    if (response.status != 304 && !response.lengthUnknown) {
        head += "\r\nContent-Length: ";
        head += std::to_string(response.bodySize());
    }
    for (const auto &[name, value] : response.headers) {
        head += "\r\n";
        head += name;
        head += ": ";
        head += value;
    }
    if (!keepAlive)
        head += "\r\nConnection: close";
    else if (minorVersion == 0)
        head += "\r\nConnection: keep-alive";
    head += "\r\n\r\n";
    return head;
}

const std::string &currentDate()
{
    thread_local std::time_t formattedAt = 0;
    thread_local std::string formatted;
    const std::time_t now = std::time(nullptr);
    if (now != formattedAt) {
        formatted = HttpDate::format(QDateTime::fromSecsSinceEpoch(now, Qt::UTC));
        formattedAt = now;
    }
    return formatted;
}

} // namespace HttpWire
