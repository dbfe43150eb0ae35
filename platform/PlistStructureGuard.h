#pragma once

#include <cstddef>
#include <string>

// Looks at the shape of property-list bytes before libplist parses them. libplist parses and frees
// recursively, and a binary list that references one object many times is expanded into as many
// copies, so a small hostile document can overflow the stack or fill memory. This check walks the
// document without recursion and with memory bounded by its size. Plain C++, so the ticket importer
// plug-in links it too.
class PlistStructureGuard {
public:
    struct Limits {
        // Arrays and dictionaries nested inside one another, the outermost counting as one.
        int maxDepth = 256;
        // Values the parsed tree would hold, each reference to a shared binary object counted again.
        // A binary list is also held to no more values than it has bytes (or 1,024 for a small one).
        std::size_t maxValues = std::size_t(1) << 18;
    };

    enum class Verdict { Acceptable, TooDeep, TooManyValues, Malformed };

    struct Result {
        Verdict verdict = Verdict::Acceptable;
        // Why the document was refused, for a log line; empty when it is acceptable.
        std::string reason;

        bool acceptable() const { return verdict == Verdict::Acceptable; }
    };

    // Binary lists (starting "bplist00") are walked through their offset table and object
    // references; anything else is scanned as an XML list.
    static Result check(const char *data, std::size_t size, const Limits &limits);
    static Result check(const char *data, std::size_t size) { return check(data, size, Limits {}); }
};
