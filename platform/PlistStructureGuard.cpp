#include "platform/PlistStructureGuard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using Result = PlistStructureGuard::Result;
using Verdict = PlistStructureGuard::Verdict;
using Limits = PlistStructureGuard::Limits;

Result refused(Verdict verdict, std::string reason)
{
    return { verdict, std::move(reason) };
}

Result tooDeep(const Limits &limits)
{
    return refused(Verdict::TooDeep,
        "arrays and dictionaries are nested deeper than " + std::to_string(limits.maxDepth) + " levels");
}

Result tooManyValues(std::size_t limit)
{
    return refused(Verdict::TooManyValues, "the list would hold more than " + std::to_string(limit) + " values");
}

// Walks a binary list ("bplist00", objects, offset table, 32-byte trailer) from its root object
// through every object reference, with a stack of its own instead of recursion. Every reference
// is followed again where it repeats, as libplist does, so the count of values is what the parsed
// tree would hold.
class BinaryWalk {
public:
    BinaryWalk(const unsigned char *data, std::size_t size, const Limits &limits)
        : m_data(data)
        , m_size(size)
        , m_limits(limits)
        // Writers share only scalars, never arrays or dictionaries, so every value of a real list
        // has a reference of its own, at least a byte, in the document. More values than bytes
        // means shared containers, which libplist would copy out once per reference.
        , m_maxValues(std::min(limits.maxValues, std::max(size, minimumValueBudget)))
    {
    }

    Result run()
    {
        constexpr std::size_t headerSize = 8;
        constexpr std::size_t trailerSize = 32;
        if (m_size < headerSize + trailerSize)
            return malformed("too short for a binary property list");
        const unsigned char *trailer = m_data + m_size - trailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        const std::uint64_t root = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        const std::size_t tableLimit = m_size - trailerSize;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return malformed("the trailer gives an unusable offset or reference size");
        if (m_objectCount == 0 || root >= m_objectCount)
            return malformed("the trailer names no object or a root outside the object table");
        if (m_tableOffset < headerSize || m_tableOffset > tableLimit
            || m_objectCount > (tableLimit - m_tableOffset) / m_offsetSize)
            return malformed("the offset table lies outside the document");

        m_onPath.assign(static_cast<std::size_t>(m_objectCount), false);
        m_values = 1;
        Object object;
        if (!readObject(root, object))
            return malformed(m_problem);
        if (!object.container)
            return {};
        if (m_limits.maxDepth < 1)
            return tooDeep(m_limits);
        enter(root, object);

        while (!m_stack.empty()) {
            Frame &top = m_stack.back();
            if (top.next == top.references) {
                m_onPath[static_cast<std::size_t>(top.object)] = false;
                m_stack.pop_back();
                continue;
            }
            const std::uint64_t child = bigEndian(m_data + top.referencesAt + top.next * m_refSize, m_refSize);
            ++top.next;
            if (child >= m_objectCount)
                return malformed("an object reference points outside the object table");
            if (++m_values > m_maxValues)
                return tooManyValues(m_maxValues);
            if (!readObject(child, object))
                return malformed(m_problem);
            if (!object.container)
                continue;
            if (m_onPath[static_cast<std::size_t>(child)])
                return malformed("a container holds itself");
            if (m_stack.size() >= static_cast<std::size_t>(m_limits.maxDepth))
                return tooDeep(m_limits);
            enter(child, object);
        }
        return {};
    }

private:
    struct Object {
        bool container = false;
        std::size_t referencesAt = 0;
        std::uint64_t references = 0;
    };
    struct Frame {
        std::uint64_t object = 0;
        std::size_t referencesAt = 0;
        std::uint64_t references = 0;
        std::uint64_t next = 0;
    };

    static std::uint64_t bigEndian(const unsigned char *at, std::size_t width)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    Result malformed(const std::string &why) const { return refused(Verdict::Malformed, why); }

    void enter(std::uint64_t index, const Object &object)
    {
        m_onPath[static_cast<std::size_t>(index)] = true;
        m_stack.push_back({ index, object.referencesAt, object.references, 0 });
    }

    // Finds the object and, for an array, set or dictionary, where its references lie. Only
    // containers are looked into: scalars cannot nest, and libplist checks them itself.
    bool readObject(std::uint64_t index, Object &object)
    {
        object = {};
        const std::uint64_t offset
            = bigEndian(m_data + m_tableOffset + static_cast<std::size_t>(index) * m_offsetSize, m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            return problem("an object offset points outside the object area");
        std::size_t at = static_cast<std::size_t>(offset);
        const unsigned marker = m_data[at];
        const unsigned type = marker >> 4;
        const bool dictionary = type == 0xD;
        if (type != 0xA && type != 0xC && !dictionary)
            return true;
        std::uint64_t count = marker & 0xF;
        ++at;
        if (count == 0xF) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (at >= m_tableOffset)
                return problem("a container count runs into the offset table");
            const unsigned countMarker = m_data[at];
            if ((countMarker >> 4) != 0x1 || (countMarker & 0xF) > 3)
                return problem("a container count is not a small integer");
            const std::size_t width = std::size_t(1) << (countMarker & 0xF);
            if (width > m_tableOffset - at - 1)
                return problem("a container count runs into the offset table");
            count = bigEndian(m_data + at + 1, width);
            at += 1 + width;
        }
        const std::uint64_t available = (m_tableOffset - at) / m_refSize;
        if (count > available || (dictionary && count > available / 2))
            return problem("a container's references run into the offset table");
        object.container = true;
        object.referencesAt = at;
        object.references = dictionary ? count * 2 : count;
        return true;
    }

    bool problem(const char *why)
    {
        m_problem = why;
        return false;
    }

    static constexpr std::size_t minimumValueBudget = 1024;

    const unsigned char *m_data;
    std::size_t m_size;
    const Limits &m_limits;
    std::size_t m_maxValues;
    std::size_t m_offsetSize = 0;
    std::size_t m_refSize = 0;
    std::uint64_t m_objectCount = 0;
    std::uint64_t m_tableOffset = 0;
    std::vector<bool> m_onPath;
    std::vector<Frame> m_stack;
    std::size_t m_values = 0;
    std::string m_problem;
};

// Counts how deeply arrays and dictionaries nest in an XML list, in one pass over the bytes.
// libplist reads its XML with a parser of its own; where that parser and this scan could read a
// tag differently (double quotes decide where a tag ends for one reading and not the other), the
// document is refused, so a tag never counts less here than it does there.
class XmlScan {
public:
    XmlScan(std::string_view text, const Limits &limits)
        : m_text(text)
        , m_limits(limits)
    {
    }

    Result run()
    {
        std::size_t at = 0;
        for (;;) {
            const std::size_t open = m_text.find('<', at);
            if (open == npos || open + 1 >= m_text.size())
                return {};
            at = open + 1;
            const std::string_view rest = m_text.substr(at);
            std::size_t end = npos;
            if (rest.starts_with("?")) {
                if (!agreedEnd(at, "?>", end))
                    return ambiguous();
                at = end == npos ? npos : end + 2;
            } else if (rest.starts_with("!--")) {
                end = m_text.find("-->", at + 3);
                at = end == npos ? npos : end + 3;
            } else if (rest.starts_with("![CDATA[")) {
                end = m_text.find("]]>", at + 8);
                at = end == npos ? npos : end + 3;
            } else if (rest.starts_with("!DOCTYPE")) {
                if (!agreedEnd(at, "[>", end))
                    return ambiguous();
                // libplist skips an internal subset and never expands what it declares; a list has
                // no use for one, and refusing it keeps this scan and libplist's reading in step.
                if (end != npos && m_text[end] == '[')
                    return refused(Verdict::Malformed, "a property list has no use for an internal DTD subset");
                at = end == npos ? npos : end + 1;
            } else if (rest.starts_with("!")) {
                return refused(Verdict::Malformed, "unknown markup declaration");
            } else {
                Result result;
                if (!tag(at, result))
                    return result;
                at = m_next;
            }
            if (at == npos || at >= m_text.size())
                return {};
        }
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;

    Result ambiguous() const { return refused(Verdict::Malformed, "a double quote makes a tag's end ambiguous"); }

    // The first of the stop characters (or the stop string, when it is longer than one character)
    // from `from`, read once skipping double-quoted runs and once not. False when they differ.
    bool agreedEnd(std::size_t from, std::string_view stops, std::size_t &end) const
    {
        const std::size_t plain = findStop(from, stops, false);
        end = findStop(from, stops, true);
        return plain == end;
    }

    std::size_t findStop(std::size_t from, std::string_view stops, bool skipQuoted) const
    {
        const bool sequence = stops == "?>";
        for (std::size_t i = from; i < m_text.size(); ++i) {
            if (sequence ? m_text.substr(i).starts_with(stops) : stops.find(m_text[i]) != npos)
                return i;
            if (skipQuoted && m_text[i] == '"') {
                i = m_text.find('"', i + 1);
                if (i == npos)
                    return npos;
            }
        }
        return npos;
    }

    // An element tag starting at `at` (just after its '<'). Sets m_next past it.
    bool tag(std::size_t at, Result &result)
    {
        const bool closing = m_text[at] == '/';
        const std::size_t nameStart = closing ? at + 1 : at;
        std::size_t nameEnd = m_text.find_first_of(" \r\n\t<>", nameStart);
        if (nameEnd == npos)
            nameEnd = m_text.size();
        std::size_t end = npos;
        if (!agreedEnd(nameEnd, "<>", end)) {
            result = ambiguous();
            return false;
        }
        // A tag broken off by another '<' still counts as opened: this scan never counts less.
        const bool empty = !closing && end != npos && m_text[end] == '>' && m_text[end - 1] == '/';
        std::string_view name = m_text.substr(nameStart, nameEnd - nameStart);
        if (empty && name.ends_with('/'))
            name.remove_suffix(1);
        const bool container = name == "array" || name == "dict";
        m_next = end == npos ? npos : (m_text[end] == '>' ? end + 1 : end);

        if (closing) {
            if (container && m_depth > 0)
                --m_depth;
            return true;
        }
        if (name != "plist" && ++m_values > m_limits.maxValues) {
            result = tooManyValues(m_limits.maxValues);
            return false;
        }
        if (container && !empty && ++m_depth > m_limits.maxDepth) {
            result = tooDeep(m_limits);
            return false;
        }
        return true;
    }

    std::string_view m_text;
    const Limits &m_limits;
    std::size_t m_next = 0;
    int m_depth = 0;
    std::size_t m_values = 0;
};

} // namespace

PlistStructureGuard::Result PlistStructureGuard::check(const char *data, std::size_t size, const Limits &limits)
{
    if (!data || size == 0)
        return refused(Verdict::Malformed, "no bytes");
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0)
        return BinaryWalk(reinterpret_cast<const unsigned char *>(data), size, limits).run();
    return XmlScan(std::string_view(data, size), limits).run();
}
