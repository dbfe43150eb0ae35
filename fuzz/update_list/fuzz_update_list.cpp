#include "core/FWCheckUpdates.h"
#include "platform/PlistStructureGuard.h"

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The deepest nesting of arrays and dictionaries in a parsed tree, walked without recursion.
int depthOf(plist_t root)
{
    int deepest = 0;
    std::vector<std::pair<plist_t, int>> pending { { root, 1 } };
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT)
            continue;
        deepest = std::max(deepest, depth);
        if (type == PLIST_ARRAY) {
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                pending.emplace_back(plist_array_get_item(node, i), depth + 1);
            continue;
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            // Keys are not asked for: reading a key with a NUL inside fails an assertion in libplist
            // (the readers under test refuse such lists before they iterate).
            plist_t value = nullptr;
            plist_dict_next_item(node, it, nullptr, &value);
            if (!value)
                break;
            pending.emplace_back(value, depth + 1);
        }
        std::free(it);
    }
    return deepest;
}

} // namespace

// The update list comes from the network at every start: any body must be read or refused without
// a crash, a leak, a hang or a blow-up, and its log line must stay bounded. Whatever the shape check
// lets through must also be no deeper for libplist than the check allows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QString problem;
    const std::optional<QVariantMap> list = FWCheckUpdates::readList(body, &problem);
    if (list.has_value() == !problem.isEmpty())
        __builtin_trap();
    if (FWCheckUpdates::describe(list).size() > 8192)
        __builtin_trap();

    const char *bytes = reinterpret_cast<const char *>(data);
    if (size == 0 || size > FWCheckUpdates::maxListBytes || !PlistStructureGuard::check(bytes, size).acceptable())
        return 0;
    plist_t root = nullptr;
    plist_from_memory(bytes, static_cast<uint32_t>(size), &root);
    if (root && depthOf(root) > PlistStructureGuard::Limits {}.maxDepth)
        __builtin_trap();
    plist_free(root);
    return 0;
}
