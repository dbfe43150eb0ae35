#pragma once

#include "importer/pluginkit/TWObject.h"

#include <cstdint>
#include <plist/plist.h>

// The attribute dictionary a host hands to an importer: string keys, property-list values
// (strings, arrays and every other property-list type). The storage is a libplist dictionary, so
// values made by a plug-in are freed by the same shared library whichever side frees them.
struct TWMutableDictionary {
    TWObject m_object;
    plist_t m_storage;
};

using TWMutableDictionaryRef = TWMutableDictionary *;

// nullptr when memory runs out.
TWMutableDictionaryRef TWDictionaryCreateMutable();
// Stores a copy of the value, replacing an earlier one under that key. False on a null argument.
bool TWDictionarySetValue(TWMutableDictionaryRef dictionary, const char *key, plist_t value);
// Borrowed; nullptr when absent.
plist_t TWDictionaryGetValue(const TWMutableDictionary *dictionary, const char *key);
std::uint32_t TWDictionaryGetCount(const TWMutableDictionary *dictionary);
// The whole content as one borrowed libplist dictionary, for reading and writing it out.
plist_t TWDictionaryGetPropertyList(const TWMutableDictionary *dictionary);

// Called by TWRelease only.
void TWDictionaryDestroyStorage(const TWMutableDictionary *dictionary);
