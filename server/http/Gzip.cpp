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

std::string gzipDecompressed(std::string_view member, std::size_t maxBytes)
{
    if (member.size() < 18)
        return {};
    // The trailer's last four bytes give the length modulo 2^32, which is all a member of ours
    // ever is.
    const auto byte = [&member](std::size_t from) { return std::size_t(static_cast<unsigned char>(member[from])); };
    const std::size_t size = byte(member.size() - 4) | byte(member.size() - 3) << 8 | byte(member.size() - 2) << 16
        | byte(member.size() - 1) << 24;
    if (size > maxBytes)
        return {};
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> decompressor(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressor)
        return {};
    std::string out(size, '\0');
    std::size_t written = 0;
    if (libdeflate_gzip_decompress(decompressor.get(), member.data(), member.size(), out.data(), out.size(), &written)
            != LIBDEFLATE_SUCCESS
        || written != size)
        return {};
    return out;
}
