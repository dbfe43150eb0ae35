/*
 * Reads a plug-in's registration property list and picks out three strings. The first is the
 * library path, resolved against the record's own folder when it is relative. The second is the
 * name of the first factory function the record lists for the requested type, and the third is the
 * first content type's identifier. The bytes pass a structure check before libplist parses them,
 * and every failure fills error with a reason.
 */
#include "importer/host/PlugInDescription.h"

#include "platform/PlistStructureGuard.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <plist/plist.h>

namespace {
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

// Returns an empty string for a missing or non-string node. libplist's copy of the text is freed
// once it has been copied into the result.
std::string stringValue(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *value = nullptr;
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    free(value);
    return text;
}

// Keys are compared as UUIDs, so the record may spell them in either case.
plist_t valueForUUIDKey(plist_t dictionary, TWUUIDRef uuid)
{
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    plist_t found = nullptr;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        if (!value) {
            free(key);
            break;
        }
        // Each key is parsed as a UUID and compared with the target, and the first match is
        // returned. The returned node is still owned by the dictionary.
        TWUUIDRef keyUUID = TWUUIDCreateFromString(key);
        free(key);
        const bool match = TWUUIDEqual(keyUUID, uuid);
        TWRelease(keyUUID);
        if (match) {
            found = value;
            break;
        }
    }
    free(iterator);
    return found;
}

// For example, "x.plist" gives ".", "/x.plist" gives "/", and "/a/b/x.plist" gives "/a/b".
std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

std::optional<PlugInDescription> PlugInDescription::load(const std::string &path, TWUUIDRef type, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open the plug-in description " + path;
        return std::nullopt;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    plist_t parsed = nullptr;
    const PlistStructureGuard::Result shape = PlistStructureGuard::check(bytes.data(), bytes.size());
    if (!shape.acceptable()) {
        error = "the plug-in description " + path + " is refused: " + shape.reason;
        return std::nullopt;
    }
    // plist_from_memory takes a 32-bit length. A file of 16 MiB or more is not parsed, so it ends
    // in the not-a-dictionary error.
    if (bytes.size() < (1u << 24))
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    std::unique_ptr<void, PlistFree> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        error = "the plug-in description " + path + " is not a property list dictionary";
        return std::nullopt;
    }

    PlugInDescription description;
    const std::string library = stringValue(plist_dict_get_item(root.get(), "CFBundleExecutable"));
    if (library.empty()) {
        error = "the plug-in description names no library (CFBundleExecutable)";
        return std::nullopt;
    }
    // For example, "Importer.so" named in "/p/Info.plist" becomes "/p/Importer.so", so the result
    // does not depend on the working directory.
    description.m_libraryPath = library.front() == '/' ? library : directoryOf(path) + "/" + library;

    plist_t factories = valueForUUIDKey(plist_dict_get_item(root.get(), "CFPlugInTypes"), type);
    plist_t factoryTable = plist_dict_get_item(root.get(), "CFPlugInFactories");
    const std::uint32_t factoryCount
        = factories && plist_get_node_type(factories) == PLIST_ARRAY ? plist_array_get_size(factories) : 0;
    // Tries the type's factory IDs in order and stops at the first one that the factory table maps
    // to a non-empty name.
    for (std::uint32_t i = 0; i < factoryCount && description.m_factoryFunction.empty(); ++i) {
        TWUUIDRef factoryID = TWUUIDCreateFromString(stringValue(plist_array_get_item(factories, i)).c_str());
        description.m_factoryFunction = stringValue(valueForUUIDKey(factoryTable, factoryID));
        TWRelease(factoryID);
    }
    if (description.m_factoryFunction.empty()) {
        error = "the plug-in description names no factory for the type " + TWUUIDCreateString(type);
        return std::nullopt;
    }

    plist_t contentTypes = plist_dict_get_item(root.get(), "ContentTypes");
    // Only the first entry's Identifier is read. The content type stays empty when that entry or
    // the array is missing.
    if (contentTypes && plist_get_node_type(contentTypes) == PLIST_ARRAY && plist_array_get_size(contentTypes) > 0) {
        plist_t first = plist_array_get_item(contentTypes, 0);
        if (first && plist_get_node_type(first) == PLIST_DICT)
            description.m_contentType = stringValue(plist_dict_get_item(first, "Identifier"));
    }
    return description;
}
