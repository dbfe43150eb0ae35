#include "server/http/Gzip.h"

#include <algorithm>
#include <array>
#include <libdeflate.h>
#include <memory>

namespace {

struct FreeCompressor {
    void operator()(libdeflate_compressor *compressor) const { libdeflate_free_compressor(compressor); }
};

// One compressor per level and thread, made on first use: setting one up costs more than
// compressing a small answer.
libdeflate_compressor *compressorFor(int level)
{
    thread_local std::array<std::unique_ptr<libdeflate_compressor, FreeCompressor>, 13> compressors;
    auto &slot = compressors.at(std::size_t(level));
    if (!slot)
        slot.reset(libdeflate_alloc_compressor(level));
    return slot.get();
}

} // namespace

std::string gzipCompressed(std::string_view bytes, int level)
{
    libdeflate_compressor *compressor = compressorFor(std::clamp(level, 0, 12));
    if (!compressor)
        return {};
    std::string out(libdeflate_gzip_compress_bound(compressor, bytes.size()), '\0');
    const std::size_t written
        = libdeflate_gzip_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size());
    out.resize(written);
    return out;
}
