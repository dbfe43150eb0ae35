// Arbitrary bytes as a ticket file: through the plug-in's import call on a real path, and straight
// from the exact-size buffer so that any read past the end is caught. Whatever gets reported is
// then written out as the host would.

#include "importer/TicketImporterPlugin.h"
#include "importer/TicketReader.h"
#include "importer/host/AttributeFormatter.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// One in-memory file for the whole run, reached by path through /proc.
struct MemoryFile {
    int m_fd = memfd_create("ticket", MFD_CLOEXEC);
    std::string m_path = "/proc/self/fd/" + std::to_string(m_fd);
};

void render(const TWMutableDictionary *attributes, bool read)
{
    const std::string text = AttributeFormatter::text("ticket", read, attributes);
    const std::string json = AttributeFormatter::json("ticket", read, attributes);
    if (text.empty() || json.empty())
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static MemoryFile file;
    static void *instance = MetadataImporterPluginFactory(nullptr, &kMDImporterTypeID);
    if (file.m_fd < 0 || !instance)
        __builtin_trap();
    const auto *bytes = reinterpret_cast<const char *>(data);

    if (ftruncate(file.m_fd, 0) != 0 || pwrite(file.m_fd, bytes, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    TWMutableDictionaryRef fromFile = TWDictionaryCreateMutable();
    const auto *table = *static_cast<const MDImporterInterface *const *>(instance);
    const bool readFromFile = table->m_importerImportData(instance, fromFile, "", file.m_path.c_str());
    render(fromFile, readFromFile);

    TWMutableDictionaryRef fromBuffer = TWDictionaryCreateMutable();
    const bool readFromBuffer = TicketReader::readData(bytes, size, fromBuffer);
    if (readFromFile != readFromBuffer || TWDictionaryGetCount(fromFile) != TWDictionaryGetCount(fromBuffer))
        __builtin_trap();
    TWRelease(fromFile);
    TWRelease(fromBuffer);
    return 0;
}
