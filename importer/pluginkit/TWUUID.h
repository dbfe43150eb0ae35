#pragma once

#include "importer/pluginkit/TWObject.h"

#include <cstdint>
#include <string>

// The sixteen bytes of a UUID, passed by value across the plug-in interface.
struct TWUUIDBytes {
    std::uint8_t m_bytes[16];
};

struct TWUUID {
    TWObject m_object;
    TWUUIDBytes m_value;
};

using TWUUIDRef = const TWUUID *;

// A UUID that is never freed, for identifiers known when the program is built.
constexpr TWUUID TWUUIDConstantWithBytes(TWUUIDBytes bytes)
{
    return TWUUID { { TWObjectKind::UUID, 0 }, bytes };
}

// Each answers a new object with a retain count of 1, or nullptr when memory runs out;
// the string form also gives nullptr unless it is "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hex digits.
TWUUIDRef TWUUIDCreateFromString(const char *text);
TWUUIDRef TWUUIDCreateFromUUIDBytes(TWUUIDBytes bytes);

TWUUIDBytes TWUUIDGetUUIDBytes(TWUUIDRef uuid);
bool TWUUIDEqual(TWUUIDRef left, TWUUIDRef right);
bool TWUUIDBytesEqual(const TWUUIDBytes &left, const TWUUIDBytes &right);
// Upper-case canonical form.
std::string TWUUIDCreateString(TWUUIDRef uuid);
