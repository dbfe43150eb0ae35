/*
 * Drives the importer plug-in through the entry points a host uses: the factory, the function
 * table every instance starts with, AddRef, Release and QueryInterface, and the registry that
 * counts live instances per factory. Several tests assert that no instance is registered at their
 * start and end, so each test must release everything it creates. The last two tests check the
 * UUID constants and the text parser, including that the constants ignore retain and release.
 */
#include "importer/TicketImporterPlugin.h"
#include "importer/pluginkit/TWAllocator.h"
#include "importer/pluginkit/TWPlugInRegistry.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct UUIDHolder {
    TWUUIDRef m_uuid;
    ~UUIDHolder() { TWRelease(m_uuid); }
};

std::uint32_t registeredInstances()
{
    // The count is looked up by the factory identifier parsed from its text; the holder releases
    // the parsed UUID afterwards.
    UUIDHolder factory { TWUUIDCreateFromString(kTicketImporterFactoryID) };
    return TWPlugInInstanceCountForFactory(factory.m_uuid);
}

const MDImporterInterface *tableOf(void *instance)
{
    // An instance's first word points at its MDImporterInterface table, so the table is found by
    // reading that pointer.
    return *static_cast<const MDImporterInterface *const *>(instance);
}

// Fails exactly the allocation numbered failingAllocation (counting from 0).
int allocationsLeft = -1;
void *failingAllocate(std::size_t size)
{
    // The old value is compared before it drops. With allocationsLeft = 1, the first call gets
    // memory and leaves 0, the second answers null, and later calls see negative values and
    // succeed; the default of -1 never fails.
    if (allocationsLeft-- == 0)
        return nullptr;
    return std::malloc(size);
}

} // namespace

TEST(TicketImporterPlugIn, FactoryMakesInstancesOnlyForTheImporterType)
{
    ASSERT_EQ(registeredInstances(), 0u);
    // This text differs from kMDImporterTypeID's text only in its last digit, so the factory must
    // compare the whole identifier.
    UUIDHolder otherType { TWUUIDCreateFromString("8B08C4BF-415B-11D8-B3F9-0003936726FD") };
    EXPECT_EQ(MetadataImporterPluginFactory(nullptr, otherType.m_uuid), nullptr);
    EXPECT_EQ(MetadataImporterPluginFactory(nullptr, &kMDImporterInterfaceID), nullptr);
    EXPECT_EQ(MetadataImporterPluginFactory(nullptr, nullptr), nullptr);
    EXPECT_EQ(registeredInstances(), 0u);

    // The type identifier in lower case must still match, so parsing ignores letter case.
    UUIDHolder sameTypeLowerCase { TWUUIDCreateFromString("8b08c4bf-415b-11d8-b3f9-0003936726fc") };
    void *instance = MetadataImporterPluginFactory(nullptr, sameTypeLowerCase.m_uuid);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(registeredInstances(), 1u);

    const MDImporterInterface *table = tableOf(instance);
    EXPECT_EQ(table->m_reserved, nullptr);
    EXPECT_EQ(table->m_queryInterface, &MetadataImporterQueryInterface);
    EXPECT_EQ(table->m_addRef, &MetadataImporterPluginAddRef);
    EXPECT_EQ(table->m_release, &MetadataImporterPluginRelease);
    EXPECT_EQ(table->m_importerImportData, &GetMetadataForFile);

    EXPECT_EQ(table->m_release(instance), 0u);
    EXPECT_EQ(registeredInstances(), 0u);
}

TEST(TicketImporterPlugIn, QueryInterfaceAnswersTheSameInstanceForBothInterfacesAndCountsEach)
{
    void *instance = MetadataImporterPluginFactory(nullptr, &kMDImporterTypeID);
    ASSERT_NE(instance, nullptr);
    const MDImporterInterface *table = tableOf(instance);

    std::uint32_t expectedCount = 1;
    for (const TWUUID *interface : { &kMDImporterInterfaceID, &IUnknownUUID }) {
        void *answer = nullptr;
        EXPECT_EQ(table->m_queryInterface(instance, interface->m_value, &answer), TW_S_OK);
        EXPECT_EQ(answer, instance);
        // Each successful query adds a reference: 1 from the factory plus 2 queries makes 3.
        ++expectedCount;
    }
    // AddRef answers the count it leaves behind, so it shows both queries counted.
    EXPECT_EQ(table->m_addRef(instance), expectedCount + 1);
    EXPECT_EQ(table->m_release(instance), expectedCount);

    UUIDHolder factory { TWUUIDCreateFromString(kTicketImporterFactoryID) };
    for (const TWUUIDBytes &other : { kMDImporterTypeID.m_value, TWUUIDGetUUIDBytes(factory.m_uuid), TWUUIDBytes {} }) {
        // answer starts non-null, so the check shows that a refused query clears it.
        void *answer = &expectedCount;
        EXPECT_EQ(table->m_queryInterface(instance, other, &answer), TW_E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
    }
    EXPECT_EQ(table->m_queryInterface(instance, IUnknownUUID.m_value, nullptr), TW_E_POINTER);
    EXPECT_EQ(TW_E_NOINTERFACE, static_cast<TWHResult>(0x80000004u));

    // Releases the 3 references left, which answer 2, 1 and 0; the last release deregisters the
    // instance.
    for (std::uint32_t count = expectedCount; count > 0; --count)
        EXPECT_EQ(table->m_release(instance), count - 1);
    EXPECT_EQ(registeredInstances(), 0u);
}

TEST(TicketImporterPlugIn, LastReleaseDestroysTheInstanceAndDeregistersIt)
{
    UUIDHolder factory { TWUUIDCreateFromString("01234567-89AB-CDEF-0123-456789ABCDEF") };
    MetadataImporterPluginType *first = AllocMetadataImporterPluginType(factory.m_uuid);
    MetadataImporterPluginType *second = AllocMetadataImporterPluginType(factory.m_uuid);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_refCount.load(), 1u);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(factory.m_uuid), 2u);
    // One retain comes from the holder and one from each instance, since each instance keeps its
    // factory identifier.
    EXPECT_EQ(TWGetRetainCount(factory.m_uuid), 3u);

    EXPECT_EQ(MetadataImporterPluginAddRef(first), 2u);
    EXPECT_EQ(MetadataImporterPluginRelease(first), 1u);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(factory.m_uuid), 2u);
    EXPECT_EQ(MetadataImporterPluginRelease(first), 0u);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(factory.m_uuid), 1u);
    EXPECT_EQ(TWGetRetainCount(factory.m_uuid), 2u);

    // Dealloc on second, whose count is still 1, deregisters it and releases its hold on the
    // factory identifier, leaving only the holder's retain.
    DeallocMetadataImporterPluginType(second);
    EXPECT_EQ(TWPlugInInstanceCountForFactory(factory.m_uuid), 0u);
    EXPECT_EQ(TWGetRetainCount(factory.m_uuid), 1u);
}

// Every allocation the factory makes is failed in turn; each failure must give null and leave
// nothing registered or leaked behind (the leak checker sees the rest).
TEST(TicketImporterPlugIn, FactoryAnswersNullWhenMemoryRunsOut)
{
    int failurePoints = 0;
    for (int failing = 0;; ++failing) {
        allocationsLeft = failing;
        // The failing allocator is installed only around the factory call, so registeredInstances
        // and the release below are not counted against allocationsLeft.
        TWSetAllocateFunction(failingAllocate);
        void *instance = MetadataImporterPluginFactory(nullptr, &kMDImporterTypeID);
        TWSetAllocateFunction(nullptr);
        // The first pass in which nothing fails ends the loop, so failing then equals the number
        // of allocations the factory makes, here 3.
        if (instance) {
            MetadataImporterPluginRelease(instance);
            break;
        }
        ++failurePoints;
        EXPECT_EQ(registeredInstances(), 0u) << "allocation " << failing;
    }
    // The factory identifier, the instance record and the registry entry.
    EXPECT_EQ(failurePoints, 3);
    EXPECT_EQ(registeredInstances(), 0u);
}

TEST(PlugInUUID, PublishedIdentifiersMatchTheirTextForm)
{
    const std::vector<std::pair<const TWUUID *, const char *>> identifiers = {
        { &kMDImporterTypeID, "8B08C4BF-415B-11D8-B3F9-0003936726FC" },
        { &kMDImporterInterfaceID, "6EBC27C4-899C-11D8-84AE-0003936726FC" },
        { &IUnknownUUID, "00000000-0000-0000-C000-000000000046" },
    };
    for (const auto &[constant, text] : identifiers) {
        UUIDHolder parsed { TWUUIDCreateFromString(text) };
        EXPECT_TRUE(TWUUIDEqual(constant, parsed.m_uuid)) << text;
        EXPECT_EQ(TWUUIDCreateString(constant), text);
        // Constants ignore counting, so releasing one by mistake cannot free static storage.
        TWRelease(TWRetain(constant));
        EXPECT_EQ(TWGetRetainCount(constant), 0u);
    }
}

TEST(PlugInUUID, RejectsMalformedText)
{
    // Each string has one fault: empty, a digit short, two digits extra, a hyphen moved to the
    // end, a non-hex letter, braces, or a leading space. The moved-hyphen, G and space cases keep
    // the 36-character length, so a length check alone cannot refuse them.
    for (const char *text : { "", "016CE54E-3B98-46A7-99FD-FA53C72C0A1", "016CE54E-3B98-46A7-99FD-FA53C72C0A1AA",
             "016CE54E3B98-46A7-99FD-FA53C72C0A1A-", "016CE54E-3B98-46A7-99FD-FA53C72C0A1G",
             "{16CE54E-3B98-46A7-99FD-FA53C72C0A1A}", " 16CE54E-3B98-46A7-99FD-FA53C72C0A1A" }) {
        SCOPED_TRACE(text);
        TWUUIDRef uuid = TWUUIDCreateFromString(text);
        EXPECT_EQ(uuid, nullptr);
        TWRelease(uuid);
    }
    EXPECT_EQ(TWUUIDCreateFromString(nullptr), nullptr);
}
