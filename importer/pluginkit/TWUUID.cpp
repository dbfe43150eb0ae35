/*
 * Parses, builds, compares and prints UUID objects; created ones come from TWAllocate with a
 * retain count of 1, while those made by TWUUIDConstantWithBytes carry a count of 0.
 */
#include "importer/pluginkit/TWUUID.h"

#include "importer/pluginkit/TWAllocator.h"

#include <cstring>
#include <new>

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDashPosition(std::size_t index)
{
    return index == 8 || index == 13 || index == 18 || index == 23;
}

bool parse(const char *text, TWUUIDBytes &bytes)
{
    constexpr std::size_t textLength = 36;
    // Exactly 36 characters: 32 hex digits, which make the 16 bytes, plus 4 dashes.
    if (!text || std::strlen(text) != textLength)
        return false;
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < textLength;) {
        // Dashes must sit at indexes 8, 13, 18 and 23, which gives the 8-4-4-4-12 grouping.
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1))
            return false;
        // Each pair makes one byte with the high digit first, so "a5" gives 0xA5.
        bytes.m_bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return byteIndex == sizeof bytes.m_bytes;
}
} // namespace

TWUUIDRef TWUUIDCreateFromUUIDBytes(TWUUIDBytes bytes)
{
    void *memory = TWAllocate(sizeof(TWUUID));
    if (!memory)
        return nullptr;
    return new (memory) TWUUID { { TWObjectKind::UUID, 1 }, bytes };
}

TWUUIDRef TWUUIDCreateFromString(const char *text)
{
    TWUUIDBytes bytes {};
    if (!parse(text, bytes))
        return nullptr;
    return TWUUIDCreateFromUUIDBytes(bytes);
}

TWUUIDBytes TWUUIDGetUUIDBytes(TWUUIDRef uuid)
{
    return uuid ? uuid->m_value : TWUUIDBytes {};
}

bool TWUUIDBytesEqual(const TWUUIDBytes &left, const TWUUIDBytes &right)
{
    return std::memcmp(left.m_bytes, right.m_bytes, sizeof left.m_bytes) == 0;
}

bool TWUUIDEqual(TWUUIDRef left, TWUUIDRef right)
{
    // A null on either side compares unequal, even when both are null.
    return left && right && TWUUIDBytesEqual(left->m_value, right->m_value);
}

std::string TWUUIDCreateString(TWUUIDRef uuid)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // A null UUID gives an empty string.
    if (!uuid)
        return text;
    for (std::size_t i = 0; i < sizeof uuid->m_value.m_bytes; ++i) {
        // A dash goes before bytes 4, 6, 8 and 10, the same groups the parser accepts.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[uuid->m_value.m_bytes[i] >> 4];
        text += digits[uuid->m_value.m_bytes[i] & 0xF];
    }
    return text;
}
