#pragma once

#include <string>
#include <string_view>

// A gzip member (RFC 1952) holding the bytes; empty when zlib fails. Level 9 suits what is made
// once and sent often; answers made once a minute do better with 6 (five times faster, a few
// percent larger).
std::string gzipCompressed(std::string_view bytes, int level = 9);
