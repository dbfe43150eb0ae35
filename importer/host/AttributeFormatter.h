#pragma once

#include "importer/pluginkit/TWMutableDictionary.h"

#include <string>

// Writes what an importer reported for one file, as indented text for people or as one JSON
// object for programs. Values come from untrusted files: control characters and bytes that are
// not UTF-8 are escaped, and nesting deeper than maximumDepth is cut short.
class AttributeFormatter {
public:
    static constexpr int maximumDepth = 64;

    // "<path>: read" (or "not read"), then one "  <key>: <value>" line per attribute.
    static std::string text(const std::string &path, bool read, const TWMutableDictionary *attributes);
    // {"path": ..., "read": ..., "attributes": {...}} on one line.
    static std::string json(const std::string &path, bool read, const TWMutableDictionary *attributes);
    // One value alone, in either form.
    static std::string value(plist_t node, bool asJson);
};
