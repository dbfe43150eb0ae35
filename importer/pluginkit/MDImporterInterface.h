#pragma once

#include "importer/pluginkit/TWMutableDictionary.h"
#include "importer/pluginkit/TWPlugInCOM.h"

#include <cstddef>

// The metadata importer interface, slot for slot: the base slots, then the import call.
struct MDImporterInterface {
    void *m_reserved;
    TWHResult (*m_queryInterface)(void *thisPointer, TWUUIDBytes interfaceID, void **interfaceOut);
    std::uint32_t (*m_addRef)(void *thisPointer);
    std::uint32_t (*m_release)(void *thisPointer);
    bool (*m_importerImportData)(
        void *thisPointer, TWMutableDictionaryRef attributes, const char *contentTypeUTI, const char *pathToFile);
};

static_assert(offsetof(MDImporterInterface, m_queryInterface) == offsetof(TWIUnknownInterface, m_queryInterface));
static_assert(offsetof(MDImporterInterface, m_addRef) == offsetof(TWIUnknownInterface, m_addRef));
static_assert(offsetof(MDImporterInterface, m_release) == offsetof(TWIUnknownInterface, m_release));

// The published plug-in type of metadata importers: 8B08C4BF-415B-11D8-B3F9-0003936726FC
inline constexpr TWUUID kMDImporterTypeID = TWUUIDConstantWithBytes(
    { { 0x8B, 0x08, 0xC4, 0xBF, 0x41, 0x5B, 0x11, 0xD8, 0xB3, 0xF9, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC } });

// The published importer interface: 6EBC27C4-899C-11D8-84AE-0003936726FC
inline constexpr TWUUID kMDImporterInterfaceID = TWUUIDConstantWithBytes(
    { { 0x6E, 0xBC, 0x27, 0xC4, 0x89, 0x9C, 0x11, 0xD8, 0x84, 0xAE, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC } });
