#pragma once

#include <string>
#include <string_view>

// A gzip member (RFC 1952) holding the bytes, made with libdeflate (levels 0 to 12); empty when it
// fails. Level 9 suits what is made once and sent often; answers made per request do better with 6:
// for a 30 KB friends list about 50 us where zlib's level 6 takes over 600 us, and a few percent
// smaller than zlib's (bench_compression).
std::string gzipCompressed(std::string_view bytes, int level = 9);

// The bytes of one gzip member made by this server, or empty when it is not one or would come to
// more than maxBytes.
std::string gzipDecompressed(std::string_view member, std::size_t maxBytes);
