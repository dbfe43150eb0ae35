/*
 * Turns a property-list value into one line of text or JSON by walking it recursively. render
 * picks a form for each node type. renderArray and renderDictionary recurse one depth level
 * higher, and quoted escapes every string and key on the way. text and json wrap an importer's
 * whole attribute dictionary together with the file path and whether it was read.
 */
#include "importer/host/AttributeFormatter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr long long propertyListEpoch = 978307200;

// Length of the valid UTF-8 sequence at text[index], or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(const std::string &text, std::size_t index)
{
    const auto lead = static_cast<unsigned char>(text[index]);
    std::size_t length = 0;
    unsigned int minimum = 0;
    unsigned int codePoint = 0;
    if (lead < 0x80)
        return 1;
    // A lone continuation byte (0x80 to 0xBF), or a lead of 0xF8 and up, matches none of these
    // masks and is refused.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused, so nothing past the end is read.
    if (index + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[index + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past U+10FFFF. For example, C3 A9 gives 0x03
    // << 6 | 0x29 = 0xE9, which is at least 0x80, so the length is 2. C0 80 gives 0, which is
    // below 0x80, so both bytes are escaped one at a time.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// JSON escapes in both forms; a byte that is not UTF-8 becomes U+FFFD in JSON and \xNN in text.
std::string quoted(const std::string &text, bool asJson)
{
    std::string out = "\"";
    char buffer[8];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8SequenceLength(text, i);
        // An invalid byte is replaced on its own and scanning resumes at the next byte, so a valid
        // sequence after it still comes out intact.
        if (length == 0) {
            if (asJson) {
                out += "\\ufffd";
            } else {
                std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
                out += buffer;
            }
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
        i += length;
    }
    return out + "\"";
}

// Takes ownership of a string that libplist allocated, frees it, and turns null into an empty
// string.
std::string takeString(char *value)
{
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

std::string dateText(plist_t node)
{
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // Property-list dates count seconds from their own epoch, so adding the offset gives Unix
    // time; microseconds are dropped. If gmtime_r fails, the buffer stays empty and the date
    // prints as an empty string.
    const std::time_t time = static_cast<std::time_t>(propertyListEpoch + seconds);
    std::tm parts {};
    char buffer[32] = "";
    if (gmtime_r(&time, &parts))
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::string base64(const char *data, std::uint64_t length)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    std::string out;
    // Each three bytes become four characters, and a short last group is padded with '='. For
    // example, the bytes of "Ma" give chunk 0x4D6100, whose sextets are 19, 22 and 4, so the
    // output is "TWE=".
    for (std::uint64_t i = 0; i < length; i += 3) {
        const unsigned int chunk
            = bytes[i] << 16 | (i + 1 < length ? bytes[i + 1] << 8 : 0) | (i + 2 < length ? bytes[i + 2] : 0);
        out += alphabet[chunk >> 18 & 0x3F];
        out += alphabet[chunk >> 12 & 0x3F];
        out += i + 1 < length ? alphabet[chunk >> 6 & 0x3F] : '=';
        out += i + 2 < length ? alphabet[chunk & 0x3F] : '=';
    }
    return out;
}

std::string render(plist_t node, bool asJson, int depth);

std::string renderArray(plist_t node, bool asJson, int depth)
{
    std::string out = "[";
    const std::uint32_t count = plist_array_get_size(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            out += ", ";
        out += render(plist_array_get_item(node, i), asJson, depth + 1);
    }
    return out + "]";
}

std::string renderDictionary(plist_t node, bool asJson, int depth)
{
    std::string out = "{";
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    for (bool first = true;; first = false) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        // The iterator signals its end with a null value; any key it still handed back is freed
        // here.
        if (!value) {
            std::free(key);
            break;
        }
        if (!first)
            out += ", ";
        // Keys go through quoted in both forms, so they get the same escaping as string values.
        out += quoted(takeString(key), asJson) + ": " + render(value, asJson, depth + 1);
    }
    std::free(iterator);
    return out + "}";
}

std::string render(plist_t node, bool asJson, int depth)
{
    if (!node)
        return "null";
    // The depth is checked before the type, so an array or dictionary at the limit is cut short in
    // place of its contents. text() renders attribute values from depth 1, and json() renders the
    // attribute dictionary itself at depth 1.
    if (depth >= AttributeFormatter::maximumDepth)
        return asJson ? "null" : "...";
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value ? "true" : "false";
    }
    case PLIST_UINT: {
        // Stored unsigned; property lists mean a signed 64-bit number unless it was written wider.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return std::to_string(static_cast<std::int64_t>(value));
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return std::to_string(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        // JSON has no literal for NaN or infinity, so these become null there. %.17g prints enough
        // digits to read back the same double.
        if (!std::isfinite(value))
            return asJson ? "null" : std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    case PLIST_STRING: {
        // Read up to the terminator: libplist asserts when a stored length disagrees with it.
        std::uint64_t length = 0;
        const char *value = plist_get_string_ptr(node, &length);
        // Because the text is read from the pointer up to its NUL, a string with an embedded NUL
        // prints only the part before it.
        return quoted(value ? std::string(value) : std::string(), asJson);
    }
    case PLIST_KEY: {
        char *value = nullptr;
        plist_get_key_val(node, &value);
        return quoted(takeString(value), asJson);
    }
    case PLIST_DATE:
        return quoted(dateText(node), asJson);
    case PLIST_DATA: {
        char *value = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        std::string encoded = value ? base64(value, length) : std::string();
        std::free(value);
        // In text output, data shows as base64 between angle brackets, which sets it apart from a
        // quoted string.
        return asJson ? quoted(encoded, true) : "<" + encoded + ">";
    }
    case PLIST_ARRAY:
        return renderArray(node, asJson, depth);
    case PLIST_DICT:
        return renderDictionary(node, asJson, depth);
    case PLIST_NONE:
        break;
    }
    // PLIST_NONE and any node type not listed above print as null.
    return "null";
}
} // namespace

std::string AttributeFormatter::value(plist_t node, bool asJson)
{
    return render(node, asJson, 0);
}

std::string AttributeFormatter::text(const std::string &path, bool read, const TWMutableDictionary *attributes)
{
    std::string out = quoted(path, false) + (read ? ": read\n" : ": not read\n");
    plist_t dictionary = TWDictionaryGetPropertyList(attributes);
    if (!dictionary)
        return out;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        out += "  " + takeString(key) + ": " + render(value, false, 1) + "\n";
    }
    std::free(iterator);
    return out;
}

std::string AttributeFormatter::json(const std::string &path, bool read, const TWMutableDictionary *attributes)
{
    plist_t dictionary = TWDictionaryGetPropertyList(attributes);
    // A missing attribute dictionary still yields an empty object, so the attributes member is
    // present either way.
    return "{\"path\": " + quoted(path, true) + ", \"read\": " + (read ? "true" : "false")
        + ", \"attributes\": " + (dictionary ? renderDictionary(dictionary, true, 1) : std::string("{}")) + "}";
}
