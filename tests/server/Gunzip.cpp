/*
 * Decodes one gzip member with zlib, inflating it in 16384-byte chunks, and returns empty unless
 * the stream ends exactly at the last input byte.
 */
#include "tests/server/Gunzip.h"

#include <zlib.h>

std::string gunzipped(std::string_view member)
{
    z_stream stream {};
    // 15 window bits plus 16 takes the gzip wrapper only.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    std::string out;
    char chunk[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(member.data()));
    stream.avail_in = uInt(member.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    // Truncated input, or bytes after the member, give an empty string.
    return result == Z_STREAM_END && stream.avail_in == 0 ? out : std::string();
}
