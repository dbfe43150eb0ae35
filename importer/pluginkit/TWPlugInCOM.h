#pragma once

#include "importer/pluginkit/TWUUID.h"

#include <cstdint>

// The reference-counted interface model of plug-ins: every interface table starts with these slots,
// and every instance starts with a pointer to its table.
using TWHResult = std::int32_t;

inline constexpr TWHResult TW_S_OK = 0;
inline constexpr TWHResult TW_E_NOINTERFACE = static_cast<TWHResult>(0x80000004u);
// Answered when the caller gives no place for the interface pointer.
inline constexpr TWHResult TW_E_POINTER = static_cast<TWHResult>(0x80004003u);

struct TWIUnknownInterface {
    void *m_reserved;
    TWHResult (*m_queryInterface)(void *thisPointer, TWUUIDBytes interfaceID, void **interfaceOut);
    std::uint32_t (*m_addRef)(void *thisPointer);
    std::uint32_t (*m_release)(void *thisPointer);
};

// 00000000-0000-0000-C000-000000000046
inline constexpr TWUUID IUnknownUUID = TWUUIDConstantWithBytes(
    { { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } });
