#pragma once

#include "server/http/HttpResponse.h"

#include <string>

// The bytes of a response head, written by hand: the server only ever sends a complete body with
// its length, so a serializer would add nothing.
namespace HttpWire {

// minorVersion is the request's HTTP/1.x minor version; keepAlive says whether the connection
// stays open after this response.
std::string responseHead(const HttpResponse &response, unsigned minorVersion, bool keepAlive);
// The current time in the HTTP date format, formatted at most once a second per thread.
const std::string &currentDate();

} // namespace HttpWire
