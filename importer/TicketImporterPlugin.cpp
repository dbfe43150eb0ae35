/*
 * Implements the plug-in's side of the importer contract. The exported factory allocates a
 * reference-counted instance record whose first field points at one shared, constant function
 * table. The host reaches every other entry point through that table, and takes and drops
 * references with add-ref and release. The last release destroys the record and undoes its factory
 * registration. The import entry keeps no state and hands the file to TicketReader.
 */
#include "importer/TicketImporterPlugin.h"

#include "importer/TicketReader.h"
#include "importer/pluginkit/TWAllocator.h"
#include "importer/pluginkit/TWPlugInRegistry.h"

#include <new>

namespace {
// Entry order must match the field order of MDImporterInterface, because callers reach these
// functions through the table's fields. The leading slot is left null.
const MDImporterInterface importerInterfaceTable = {
    nullptr,
    MetadataImporterQueryInterface,
    MetadataImporterPluginAddRef,
    MetadataImporterPluginRelease,
    GetMetadataForFile,
};

MetadataImporterPluginType *asInstance(void *thisInstance)
{
    return static_cast<MetadataImporterPluginType *>(thisInstance);
}
} // namespace

void *MetadataImporterPluginFactory(const void *, TWUUIDRef typeID)
{
    if (!TWUUIDEqual(typeID, &kMDImporterTypeID))
        return nullptr;
    TWUUIDRef factoryID = TWUUIDCreateFromString(kTicketImporterFactoryID);
    if (!factoryID)
        return nullptr;
    // The new record takes its own retain of the ID, so the reference from TWUUIDCreateFromString
    // is dropped here whether or not allocation succeeded.
    MetadataImporterPluginType *instance = AllocMetadataImporterPluginType(factoryID);
    TWRelease(factoryID);
    return instance;
}

MetadataImporterPluginType *AllocMetadataImporterPluginType(TWUUIDRef factoryID)
{
    void *memory = TWAllocate(sizeof(MetadataImporterPluginType));
    if (!memory)
        return nullptr;
    // Registration can fail too; until it succeeds the record owns nothing the host knows about.
    if (!TWPlugInAddInstanceForFactory(factoryID)) {
        TWDeallocate(memory);
        return nullptr;
    }
    auto factory = static_cast<TWUUIDRef>(TWRetain(factoryID));
    // The record is built with placement new in the allocator's memory, so Dealloc runs the
    // destructor explicitly before TWDeallocate. The count starts at 1, which is the factory's
    // reference.
    return new (memory) MetadataImporterPluginType { &importerInterfaceTable, factory, 1 };
}

void DeallocMetadataImporterPluginType(MetadataImporterPluginType *instance)
{
    if (!instance)
        return;
    // The ID is read before the record is destroyed and freed. The registration and retain taken
    // in Alloc are undone only after that.
    TWUUIDRef factoryID = instance->m_factoryID;
    instance->~MetadataImporterPluginType();
    TWDeallocate(instance);
    if (factoryID) {
        TWPlugInRemoveInstanceForFactory(factoryID);
        TWRelease(factoryID);
    }
}

TWHResult MetadataImporterQueryInterface(void *thisInstance, TWUUIDBytes interfaceID, void **interfaceOut)
{
    if (!interfaceOut)
        return TW_E_POINTER;
    const bool known = TWUUIDBytesEqual(interfaceID, kMDImporterInterfaceID.m_value)
        || TWUUIDBytesEqual(interfaceID, IUnknownUUID.m_value);
    if (!known || !thisInstance) {
        *interfaceOut = nullptr;
        return TW_E_NOINTERFACE;
    }
    // The answer is this same record, so the caller holds one more reference and must release it.
    // For example, a fresh instance at 1 goes to 2, and two releases bring it to 0.
    asInstance(thisInstance)->m_conduitInterface->m_addRef(thisInstance);
    *interfaceOut = thisInstance;
    return TW_S_OK;
}

std::uint32_t MetadataImporterPluginAddRef(void *thisInstance)
{
    if (!thisInstance)
        return 0;
    return asInstance(thisInstance)->m_refCount.fetch_add(1) + 1;
}

std::uint32_t MetadataImporterPluginRelease(void *thisInstance)
{
    if (!thisInstance)
        return 0;
    MetadataImporterPluginType *instance = asInstance(thisInstance);
    const std::uint32_t count = instance->m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        DeallocMetadataImporterPluginType(instance);
    return count;
}

bool GetMetadataForFile(void *, TWMutableDictionaryRef attributes, const char *, const char *pathToFile)
{
    return TicketReader::readFile(pathToFile, attributes);
}
