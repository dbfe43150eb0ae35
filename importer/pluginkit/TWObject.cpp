/*
 * Keeps the shared reference count of every plug-in object: a count of 0 marks a constant that
 * retain and release leave alone, and the last release frees the object according to its kind tag.
 */
#include "importer/pluginkit/TWObject.h"

#include "importer/pluginkit/TWAllocator.h"
#include "importer/pluginkit/TWMutableDictionary.h"

namespace {
const TWObject *asObject(TWTypeRef object)
{
    return static_cast<const TWObject *>(object);
}

void destroy(const TWObject *object)
{
    if (object->m_kind == TWObjectKind::MutableDictionary)
        TWDictionaryDestroyStorage(static_cast<const TWMutableDictionary *>(static_cast<const void *>(object)));
    TWDeallocate(const_cast<TWObject *>(object));
}
} // namespace

TWTypeRef TWRetain(TWTypeRef object)
{
    if (object && asObject(object)->m_retainCount.load() != 0)
        asObject(object)->m_retainCount.fetch_add(1);
    return object;
}

void TWRelease(TWTypeRef object)
{
    if (!object || asObject(object)->m_retainCount.load() == 0)
        return;
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference.
    if (asObject(object)->m_retainCount.fetch_sub(1) == 1)
        destroy(asObject(object));
}

std::uint32_t TWGetRetainCount(TWTypeRef object)
{
    return object ? asObject(object)->m_retainCount.load() : 0;
}
