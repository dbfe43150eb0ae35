/*
 * Checks AttributeFormatter::value, whose second argument picks plain text (false) or JSON (true),
 * on hostile strings, binary data, dates, numbers and nested containers, and checks that it stops
 * descending past maximumDepth. Each case holds one property-list node and the two renderings it
 * must produce. The two forms differ only for bytes that are not UTF-8, for data and for NaN.
 */
#include "importer/host/AttributeFormatter.h"
#include "tests/importer/PlistBuilders.h"

#include <gtest/gtest.h>
#include <limits>

using namespace plistbuild;

// Values come from untrusted files and end up on a terminal or in another program's JSON parser.
TEST(AttributeFormatter, WritesEveryValueSafelyInBothForms)
{
    struct Case {
        const char *m_name;
        plist_t m_value;
        const char *m_text;
        const char *m_json;
    };
    const Case cases[] = {
        { "control characters", str("a\x1b[31m\n\"\\"), R"("a\u001b[31m\n\"\\")", R"("a\u001b[31m\n\"\\")" },
        { "bytes that are not UTF-8", str("ok\xff\xc3"), R"("ok\xFF\xC3")", R"("ok\ufffd\ufffd")" },
        { "overlong UTF-8", str("\xc0\xaf"), R"("\xC0\xAF")", R"("\ufffd\ufffd")" },
        { "data", plist_new_data("\x00\x01\xfe", 3), "<AAH+>", R"("AAH+")" },
        { "date", plist_new_date(0, 0), R"("2001-01-01T00:00:00Z")", R"("2001-01-01T00:00:00Z")" },
        { "boolean and negative number", array({ plist_new_bool(1), integer(-1) }), "[true, -1]", "[true, -1]" },
        { "not a number", plist_new_real(-std::numeric_limits<double>::quiet_NaN()), "nan", "null" },
        { "nested dictionary", dict({ { "k\x01", array({}) } }), R"({"k\u0001": []})", R"({"k\u0001": []})" },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.m_name);
        // Holder frees each case's node after its iteration, and EXPECT rather than ASSERT keeps
        // the loop going, so every node built in cases is freed.
        Holder value(testCase.m_value);
        EXPECT_EQ(AttributeFormatter::value(value.get(), false), testCase.m_text);
        EXPECT_EQ(AttributeFormatter::value(value.get(), true), testCase.m_json);
    }
}

TEST(AttributeFormatter, CutsDeepNestingShort)
{
    Holder root(plist_new_array());
    // innermost only points into the chain; root owns it, so freeing root frees all 10001 arrays.
    plist_t innermost = root.get();
    for (int depth = 0; depth < 10000; ++depth) {
        plist_t next = plist_new_array();
        plist_array_append_item(innermost, next);
        innermost = next;
    }
    const std::string json = AttributeFormatter::value(root.get(), true);
    // Levels past maximumDepth come out as a single null, so the output has maximumDepth brackets
    // on each side however deep the input goes.
    EXPECT_EQ(json,
        std::string(AttributeFormatter::maximumDepth, '[') + "null"
            + std::string(AttributeFormatter::maximumDepth, ']'));
}
