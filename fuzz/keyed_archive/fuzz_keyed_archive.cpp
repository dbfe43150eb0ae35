#include "platform/KeyedArchive.h"

#include <cstddef>
#include <cstdint>

// Any bytes in the "Rules" setting reach the keyed-archive reader at start-up and at every load
// change. Whatever decodes must also survive being archived again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto root = KeyedArchive::unarchiveObjectWithData(bytes);
    if (root)
        (void)KeyedArchive::archivedDataWithRootObject(*root);
    return 0;
}
