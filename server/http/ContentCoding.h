#pragma once

#include "server/http/HttpRequest.h"
#include "server/http/HttpResponse.h"

#include <cstddef>
#include <string>
#include <string_view>

// Which content coding an answer goes out in, from the request's Accept-Encoding (RFC 9110,
// 12.5.3), and gzip applied to answers made per request.
namespace ContentCoding {

enum class Coding { Identity, Gzip };

// gzip when the client takes it (by name, as x-gzip, or through "*") with a q above 0 and not below
// the q it gives identity by name or through "*"; otherwise identity. No header, an empty one or a
// malformed qvalue never yields gzip.
Coding chosen(std::string_view acceptEncoding);
inline bool acceptsGzip(std::string_view acceptEncoding)
{
    return chosen(acceptEncoding) == Coding::Gzip;
}

// Below this an answer goes out as it is: it fits in one packet either way, and the gzip wrapper
// and the Content-Encoding header eat most of what would be saved.
constexpr std::size_t minCompressedBytes = 1024;
// libdeflate's level 6: a 30 KB friends list in about 50 us, within 10 % of level 12, which takes
// 150 times as long; level 1 is a third faster and 56 % larger (bench_compression).
constexpr int answerLevel = 6;

// The body gzipped at answerLevel, or empty when it is smaller than minBytes or gzip would not
// make it smaller.
std::string gzippedIfSmaller(std::string_view body, std::size_t minBytes = minCompressedBytes);

// The response's body in the coding the request asks for, with "Vary: Accept-Encoding" either way.
// A body smaller than minBytes, one that does not shrink, or one already coded is left as it is.
void applyTo(HttpResponse &response, const HttpRequest &request, std::size_t minBytes = minCompressedBytes);

} // namespace ContentCoding
