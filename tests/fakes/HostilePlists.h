#pragma once

// Property lists built byte by byte, in the shapes a hostile server or file would send: nesting far
// deeper than any real list, objects shared so often that the parsed tree explodes, and broken
// binary tables. Plain C++, so the importer's tests (which use no Qt) include it too.

#include <cstdint>
#include <string>
#include <vector>

namespace hostileplist {

inline void appendBigEndian(std::string &out, std::uint64_t value, unsigned width)
{
    for (unsigned i = width; i-- > 0;)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An array object holding the given object references.
inline std::string arrayObject(const std::vector<std::uint64_t> &references, unsigned refSize)
{
    std::string object;
    if (references.size() < 15) {
        object += static_cast<char>(0xA0 | references.size());
    } else {
        object += static_cast<char>(0xAF);
        object += static_cast<char>(0x13);
        appendBigEndian(object, references.size(), 8);
    }
    for (const std::uint64_t reference : references)
        appendBigEndian(object, reference, refSize);
    return object;
}

// A whole binary list: header, the objects in order, the offset table and the trailer.
inline std::string binaryList(
    const std::vector<std::string> &objects, std::uint64_t root, unsigned offsetSize, unsigned refSize)
{
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string &object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    out.append(6, '\0');
    out += static_cast<char>(offsetSize);
    out += static_cast<char>(refSize);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, root, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// `depth` arrays, each the only item of the one before; the innermost is empty.
inline std::string nestedBinaryArrays(std::size_t depth)
{
    const unsigned width = depth < 0x3000 ? 2 : 4;
    std::vector<std::string> objects;
    objects.reserve(depth);
    for (std::size_t i = 0; i + 1 < depth; ++i)
        objects.push_back(arrayObject({ i + 1 }, width));
    objects.push_back(arrayObject({}, width));
    return binaryList(objects, 0, width, width);
}

inline std::string nestedXmlArrays(std::size_t depth)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    out.reserve(out.size() + depth * 15 + 16);
    for (std::size_t i = 0; i < depth; ++i)
        out += "<array>";
    for (std::size_t i = 0; i < depth; ++i)
        out += "</array>";
    return out + "</plist>\n";
}

// `levels` arrays, each holding the next one twice: a few dozen bytes that a parser copying every
// reference turns into 2^levels values.
inline std::string sharedBinaryArrays(std::size_t levels)
{
    std::vector<std::string> objects;
    for (std::size_t i = 0; i + 1 < levels; ++i)
        objects.push_back(arrayObject({ i + 1, i + 1 }, 1));
    objects.push_back(arrayObject({}, 1));
    return binaryList(objects, 0, 1, 1);
}

} // namespace hostileplist
