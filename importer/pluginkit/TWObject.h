#pragma once

#include <atomic>
#include <cstdint>

enum class TWObjectKind : std::uint32_t { UUID = 1, MutableDictionary = 2 };

// Common head of every reference-counted object of the plug-in layer. Objects cross the boundary
// between the host and a plug-in, each with its own copy of this code, so they carry a plain kind
// tag rather than function pointers that would dangle once a plug-in is unloaded.
struct TWObject {
    TWObjectKind m_kind;
    // 0 marks a constant that lives as long as the program and ignores retain and release.
    mutable std::atomic<std::uint32_t> m_retainCount;
};

using TWTypeRef = const void *;

// Both accept nullptr. TWRetain answers its argument.
TWTypeRef TWRetain(TWTypeRef object);
void TWRelease(TWTypeRef object);
std::uint32_t TWGetRetainCount(TWTypeRef object);
