/*
 * Builds libplist trees for tests with one-line helpers and turns them into XML or binary bytes;
 * Holder frees a root node and, with it, everything appended into it.
 */
#pragma once

// Short-hand for building property lists in tests; every node returned is owned by the caller
// (or by the container it is put into).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <utility>

namespace plistbuild {

struct Free {
    void operator()(plist_t node) const { plist_free(node); }
};
using Holder = std::unique_ptr<void, Free>;

inline plist_t str(const char *value)
{
    return plist_new_string(value);
}

inline plist_t integer(std::int64_t value)
{
    // A negative value is stored as its 64-bit two's-complement pattern; the formatter tests
    // expect integer(-1) to print as -1.
    return plist_new_uint(static_cast<std::uint64_t>(value));
}

inline plist_t array(std::initializer_list<plist_t> items)
{
    plist_t node = plist_new_array();
    for (plist_t item : items)
        plist_array_append_item(node, item);
    return node;
}

inline plist_t dict(std::initializer_list<std::pair<const char *, plist_t>> items)
{
    plist_t node = plist_new_dict();
    for (const auto &[key, value] : items)
        plist_dict_set_item(node, key, value);
    return node;
}

enum class Format { Xml, Binary };

inline std::string serialise(plist_t node, Format format)
{
    char *bytes = nullptr;
    std::uint32_t length = 0;
    if (format == Format::Xml)
        plist_to_xml(node, &bytes, &length);
    else
        plist_to_bin(node, &bytes, &length);
    // Copying with the returned length keeps the zero bytes that a binary property list contains.
    std::string out(bytes ? bytes : "", length);
    free(bytes);
    return out;
}

} // namespace plistbuild
