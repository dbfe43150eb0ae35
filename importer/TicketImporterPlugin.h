/*
 * Declares the importer's exported entry points and the instance record they share. The factory
 * makes a record through Alloc, QueryInterface, AddRef and Release manage its count, and Dealloc
 * frees it when the count reaches zero.
 */
#pragma once

#include "importer/pluginkit/MDImporterInterface.h"

#include <atomic>
#include <cstdint>

// C linkage and default visibility keep these names unmangled and exported, so a host can find the
// factory with dlsym by name.
#define TICKET_IMPORTER_EXPORT extern "C" __attribute__((visibility("default")))

// One instance of the importer: its interface table first, as the plug-in model requires.
struct MetadataImporterPluginType {
    const MDImporterInterface *m_conduitInterface;
    TWUUIDRef m_factoryID;
    std::atomic<std::uint32_t> m_refCount;
};

inline constexpr char kTicketImporterFactoryID[] = "016CE54E-3B98-46A7-99FD-FA53C72C0A1A";

TICKET_IMPORTER_EXPORT void *MetadataImporterPluginFactory(const void *allocator, TWUUIDRef typeID);
TICKET_IMPORTER_EXPORT MetadataImporterPluginType *AllocMetadataImporterPluginType(TWUUIDRef factoryID);
TICKET_IMPORTER_EXPORT void DeallocMetadataImporterPluginType(MetadataImporterPluginType *instance);
TICKET_IMPORTER_EXPORT TWHResult MetadataImporterQueryInterface(
    void *thisInstance, TWUUIDBytes interfaceID, void **interfaceOut);
TICKET_IMPORTER_EXPORT std::uint32_t MetadataImporterPluginAddRef(void *thisInstance);
TICKET_IMPORTER_EXPORT std::uint32_t MetadataImporterPluginRelease(void *thisInstance);
TICKET_IMPORTER_EXPORT bool GetMetadataForFile(
    void *thisInterface, TWMutableDictionaryRef attributes, const char *contentTypeUTI, const char *pathToFile);
