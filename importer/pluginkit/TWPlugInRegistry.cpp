/*
 * Counts live instances per factory UUID in a mutex-guarded singly linked list; an entry appears
 * on the first add and is unlinked and freed when its count falls back to zero, so every listed
 * factory has at least one instance.
 */
#include "importer/pluginkit/TWPlugInRegistry.h"

#include "importer/pluginkit/TWAllocator.h"

#include <mutex>
#include <new>

namespace {
struct FactoryEntry {
    TWUUIDBytes m_factory;
    std::uint32_t m_instances;
    FactoryEntry *m_next;
};

std::mutex registryMutex;
FactoryEntry *registryHead = nullptr;

FactoryEntry **findLink(const TWUUIDBytes &factory)
{
    // Answers the link that points at the matching entry, or the list's final null link, so
    // callers can insert or unlink through it with no special case for the head.
    FactoryEntry **link = &registryHead;
    while (*link && !TWUUIDBytesEqual((*link)->m_factory, factory))
        link = &(*link)->m_next;
    return link;
}
} // namespace

bool TWPlugInAddInstanceForFactory(TWUUIDRef factoryID)
{
    if (!factoryID)
        return false;
    std::lock_guard lock(registryMutex);
    FactoryEntry **link = findLink(factoryID->m_value);
    if (!*link) {
        void *memory = TWAllocate(sizeof(FactoryEntry));
        if (!memory)
            return false;
        *link = new (memory) FactoryEntry { factoryID->m_value, 0, nullptr };
    }
    ++(*link)->m_instances;
    return true;
}

void TWPlugInRemoveInstanceForFactory(TWUUIDRef factoryID)
{
    if (!factoryID)
        return;
    std::lock_guard lock(registryMutex);
    FactoryEntry **link = findLink(factoryID->m_value);
    FactoryEntry *entry = *link;
    // Removing an instance of a factory that has no entry does nothing.
    if (!entry)
        return;
    if (--entry->m_instances == 0) {
        *link = entry->m_next;
        TWDeallocate(entry);
    }
}

std::uint32_t TWPlugInInstanceCountForFactory(TWUUIDRef factoryID)
{
    if (!factoryID)
        return 0;
    std::lock_guard lock(registryMutex);
    FactoryEntry *entry = *findLink(factoryID->m_value);
    return entry ? entry->m_instances : 0;
}
