#pragma once

#include <string>
#include <string_view>

// A gzip member (RFC 1952) holding the bytes; empty when zlib fails.
std::string gzipCompressed(std::string_view bytes);
