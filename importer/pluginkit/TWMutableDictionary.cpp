/*
 * Wraps a libplist dictionary behind a reference-counted head whose count starts at 1; setters
 * copy values in, getters lend nodes out, and TWRelease frees the storage through
 * TWDictionaryDestroyStorage.
 */
#include "importer/pluginkit/TWMutableDictionary.h"

#include "importer/pluginkit/TWAllocator.h"

#include <new>

TWMutableDictionaryRef TWDictionaryCreateMutable()
{
    // The storage is made first so that a failed head allocation can free it and leave nothing
    // behind.
    plist_t storage = plist_new_dict();
    if (!storage)
        return nullptr;
    void *memory = TWAllocate(sizeof(TWMutableDictionary));
    if (!memory) {
        plist_free(storage);
        return nullptr;
    }
    return new (memory) TWMutableDictionary { { TWObjectKind::MutableDictionary, 1 }, storage };
}

bool TWDictionarySetValue(TWMutableDictionaryRef dictionary, const char *key, plist_t value)
{
    if (!dictionary || !key || !value)
        return false;
    // The dictionary owns only this copy, so the caller keeps and frees its own value.
    plist_t copy = plist_copy(value);
    if (!copy)
        return false;
    plist_dict_set_item(dictionary->m_storage, key, copy);
    return true;
}

plist_t TWDictionaryGetValue(const TWMutableDictionary *dictionary, const char *key)
{
    // The node stays owned by the dictionary and lives until its key is replaced or the dictionary
    // is destroyed.
    return dictionary && key ? plist_dict_get_item(dictionary->m_storage, key) : nullptr;
}

std::uint32_t TWDictionaryGetCount(const TWMutableDictionary *dictionary)
{
    return dictionary ? plist_dict_get_size(dictionary->m_storage) : 0;
}

plist_t TWDictionaryGetPropertyList(const TWMutableDictionary *dictionary)
{
    return dictionary ? dictionary->m_storage : nullptr;
}

void TWDictionaryDestroyStorage(const TWMutableDictionary *dictionary)
{
    plist_free(dictionary->m_storage);
}
