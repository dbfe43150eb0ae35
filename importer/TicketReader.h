#pragma once

#include "importer/pluginkit/TWMutableDictionary.h"

#include <cstddef>

// Reads a notification ticket (a property list, XML or binary, with a dictionary at its root) into
// the attributes of the metadata index. Never throws: a file it cannot use answers false.
class TicketReader {
public:
    // Tickets are a few kilobytes; anything far larger is not one and is not loaded into memory.
    static constexpr std::size_t maximumFileSize = 16 * 1024 * 1024;

    static bool readFile(const char *path, TWMutableDictionaryRef attributes);
    // False, with the attributes untouched, unless the bytes are a property list with a dictionary root.
    static bool readData(const char *data, std::size_t size, TWMutableDictionaryRef attributes);
};
