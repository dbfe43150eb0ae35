/*
 * Feeds ticket files through GetMetadataForFile and compares the attribute dictionary it fills,
 * rendered as JSON by AttributeFormatter, with the expected text. The cases show the mapping:
 * ApplicationName becomes kMDItemTitle and TicketVersion becomes kMDItemVersion, both copied with
 * whatever type they have. kMDItemKeywords collects the string Name of each dictionary in
 * AllNotifications, in order. A root that is not a dictionary, a file that does not parse, and a
 * path that is no readable file of allowed size all answer false and add nothing.
 */
#include "importer/TicketReader.h"
#include "importer/TicketImporterPlugin.h"
#include "importer/host/AttributeFormatter.h"
#include "importer/pluginkit/TWMetadataKeys.h"
#include "tests/importer/PlistBuilders.h"
#include "tests/importer/TemporaryFolder.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace plistbuild;

namespace {

struct DictionaryHolder {
    // Each holder starts from its own empty mutable dictionary and releases it when it goes out of
    // scope.
    TWMutableDictionaryRef m_dictionary = TWDictionaryCreateMutable();
    ~DictionaryHolder() { TWRelease(m_dictionary); }
    std::string json() const { return AttributeFormatter::value(TWDictionaryGetPropertyList(m_dictionary), true); }
};

struct TicketCase {
    const char *m_name;
    // This is a factory instead of a node, so each of the two format passes builds and frees its
    // own tree from the shared static table.
    std::function<plist_t()> m_ticket;
    bool m_read;
    const char *m_attributes;
};

const std::vector<TicketCase> ticketCases = {
    { "full ticket, unknown keys ignored",
        [] {
            // DefaultNotifications is not among the copied keys, so it leaves no attribute.
            return dict({ { "ApplicationName", str("Mail") }, { "TicketVersion", integer(2) },
                { "AllNotifications",
                    array({ dict({ { "Name", str("New Mail") } }), dict({ { "Name", str("Sent") } }) }) },
                { "DefaultNotifications", array({ integer(0) }) } });
        },
        true, R"({"kMDItemTitle": "Mail", "kMDItemVersion": 2, "kMDItemKeywords": ["New Mail", "Sent"]})" },
    { "only ApplicationName",
        [] {
            // With only ApplicationName present, the other attributes are absent, not empty.
            return dict({ { "ApplicationName", str("Mail") } });
        },
        true, R"({"kMDItemTitle": "Mail"})" },
    { "empty AllNotifications",
        [] {
            return dict({ { "AllNotifications", array({}) } });
        },
        true, R"({"kMDItemKeywords": []})" },
    { "elements without Name are skipped, order kept",
        [] {
            // The second and third elements lack Name; keywords keep the order b then a, not
            // sorted.
            return dict({ { "AllNotifications",
                array({ dict({ { "Name", str("b") } }), dict({ { "Title", str("x") } }), dict({}),
                    dict({ { "Name", str("a") } }) }) } });
        },
        true, R"({"kMDItemKeywords": ["b", "a"]})" },
    { "empty dictionary", [] { return dict({}); }, true, "{}" },
    { "version copied with its own type",
        [] {
            // A string version stays a string; it is not parsed as a number.
            return dict({ { "TicketVersion", str("1.2b") } });
        },
        true, R"({"kMDItemVersion": "1.2b"})" },
    { "containers are copied as they stand",
        [] {
            // Containers under ApplicationName and TicketVersion are kept whole rather than
            // reduced to a string.
            return dict({ { "ApplicationName", dict({ { "en", str("Mail") } }) },
                { "TicketVersion", array({ integer(1), str("b") }) } });
        },
        true, R"({"kMDItemTitle": {"en": "Mail"}, "kMDItemVersion": [1, "b"]})" },
    { "scalars of every type are copied as they stand",
        [] {
            return dict({ { "ApplicationName", plist_new_bool(1) }, { "TicketVersion", plist_new_real(1.5) } });
        },
        true, R"({"kMDItemTitle": true, "kMDItemVersion": 1.5})" },
    { "negative version",
        [] {
            return dict({ { "TicketVersion", integer(-3) } });
        },
        true, R"({"kMDItemVersion": -3})" },
    // Wrong types, level by level.
    { "root is an array",
        [] {
            // A root that is not a dictionary answers false even though a dictionary sits inside
            // it.
            return array({ dict({ { "ApplicationName", str("Mail") } }) });
        },
        false, "{}" },
    { "root is a string", [] { return str("ApplicationName"); }, false, "{}" },
    { "ApplicationName that is a number",
        [] {
            return dict({ { "ApplicationName", integer(7) }, { "TicketVersion", integer(1) } });
        },
        true, R"({"kMDItemTitle": 7, "kMDItemVersion": 1})" },
    { "AllNotifications is a dictionary",
        [] {
            // A dictionary in AllNotifications gives no kMDItemKeywords at all, unlike an empty
            // array, which gives [].
            return dict(
                { { "ApplicationName", str("Mail") }, { "AllNotifications", dict({ { "Name", str("New Mail") } }) } });
        },
        true, R"({"kMDItemTitle": "Mail"})" },
    { "AllNotifications is a string",
        [] {
            return dict({ { "AllNotifications", str("New Mail") } });
        },
        true, "{}" },
    { "elements that are not dictionaries are skipped",
        [] {
            // The Name inside a nested array is not searched; only dictionaries directly in
            // AllNotifications count.
            return dict({ { "AllNotifications",
                array({ str("plain"), integer(3), array({ dict({ { "Name", str("nested") } }) }),
                    dict({ { "Name", str("kept") } }) }) } });
        },
        true, R"({"kMDItemKeywords": ["kept"]})" },
    { "Name values that are not strings are skipped",
        [] {
            return dict({ { "AllNotifications",
                array({ dict({ { "Name", integer(1) } }), dict({ { "Name", array({ str("x") }) } }),
                    dict({ { "Name", str("kept") } }) }) } });
        },
        true, R"({"kMDItemKeywords": ["kept"]})" },
};

} // namespace

TEST(TicketReader, ReadsTicketsInXmlAndBinaryForm)
{
    TemporaryFolder folder;
    for (const Format format : { Format::Xml, Format::Binary }) {
        for (const TicketCase &ticketCase : ticketCases) {
            SCOPED_TRACE(std::string(ticketCase.m_name) + (format == Format::Xml ? " (XML)" : " (binary)"));
            Holder ticket(ticketCase.m_ticket());
            // Every case is written to the same name, overwriting the last one, so the folder
            // holds one ticket at a time.
            const std::string path = folder.write("case.ticket", serialise(ticket.get(), format));
            DictionaryHolder attributes;
            EXPECT_EQ(GetMetadataForFile(nullptr, attributes.m_dictionary, "", path.c_str()), ticketCase.m_read);
            // The dictionary is fresh for each case, so the JSON shows only what this ticket
            // added.
            EXPECT_EQ(attributes.json(), ticketCase.m_attributes);
        }
    }
}

// A file that is not a ticket answers false and leaves what the host had already put in the dictionary.
TEST(TicketReader, LeavesAttributesUnchangedForFilesThatAreNotTickets)
{
    Holder valid(dict({ { "ApplicationName", str("Mail") } }));
    const std::string binary = serialise(valid.get(), Format::Binary);
    const std::string xml = serialise(valid.get(), Format::Xml);
    // Files that start like a binary property list, are cut short, or are all zero bytes must
    // still be refused rather than half read.
    const std::vector<std::pair<const char *, std::string>> contents = {
        { "plain text", "ApplicationName = Mail\n" },
        { "empty file", "" },
        { "binary header then garbage", "bplist00\x01\x02\x03garbage" },
        { "truncated binary", binary.substr(0, binary.size() - 12) },
        { "truncated XML", xml.substr(0, xml.size() / 2) },
        { "XML with a string root", "<plist version=\"1.0\"><string>Mail</string></plist>" },
        { "zero bytes", std::string(64, '\0') },
    };
    TemporaryFolder folder;
    for (const auto &[name, bytes] : contents) {
        SCOPED_TRACE(name);
        const std::string path = folder.write("case", bytes);
        DictionaryHolder attributes;
        Holder before(str("Before"));
        // The title put in first stands for what a host set earlier; a refused file must leave it
        // in place.
        TWDictionarySetValue(attributes.m_dictionary, kMDItemTitle, before.get());
        EXPECT_FALSE(GetMetadataForFile(nullptr, attributes.m_dictionary, "", path.c_str()));
        EXPECT_EQ(attributes.json(), R"({"kMDItemTitle": "Before"})");
    }
}

TEST(TicketReader, RefusesPathsThatAreNotReadableTicketFiles)
{
    TemporaryFolder folder;
    const std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Larger than any ticket, made sparse so the test stays cheap.
    const std::string huge = folder.write("huge.ticket", "");
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(TicketReader::maximumFileSize + 1)), 0);
    const std::string unreadable = folder.write("locked.ticket", "<plist><dict/></plist>");
    // Mode 0 takes every permission, including read, away from the owner.
    chmod(unreadable.c_str(), 0);

    // The paths are a missing file, the folder itself, the FIFO, the oversized file and an empty
    // path; each must answer false and leave the dictionary empty.
    for (const std::string &path : { folder.path() + "/missing.ticket", folder.path(), fifo, huge, std::string() }) {
        SCOPED_TRACE(path);
        DictionaryHolder attributes;
        EXPECT_FALSE(GetMetadataForFile(nullptr, attributes.m_dictionary, "", path.c_str()));
        EXPECT_EQ(TWDictionaryGetCount(attributes.m_dictionary), 0u);
    }
    // Root reads anything, so the permission case only means something for other users.
    if (geteuid() != 0) {
        DictionaryHolder attributes;
        EXPECT_FALSE(GetMetadataForFile(nullptr, attributes.m_dictionary, "", unreadable.c_str()));
    }
    DictionaryHolder attributes;
    // A null path, and on the next line a null dictionary, both answer false rather than crash.
    EXPECT_FALSE(GetMetadataForFile(nullptr, attributes.m_dictionary, "", nullptr));
    EXPECT_FALSE(GetMetadataForFile(nullptr, nullptr, "", huge.c_str()));
}

// A NUL inside a string makes libplist's stored length disagree with the text; copying such a value
// must neither abort the host when it prints the title nor read past the copy.
TEST(TicketReader, SkipsStringsWithANulInside)
{
    using namespace std::string_literals;
    // The s suffix makes a std::string that keeps the embedded NULs; a plain literal would end at
    // the first one.
    const std::string ticket = "<plist version=\"1.0\"><dict>"
                               "<key>ApplicationName</key><string>Ma\0il</string>"
                               "<key>TicketVersion</key><string>1\0</string>"
                               "<key>AllNotifications</key><array>"
                               "<dict><key>Name</key><string>\0</string></dict>"
                               "<dict><key>Name</key><string>Sent</string></dict>"
                               "</array></dict></plist>"s;
    TemporaryFolder folder;
    const std::string path = folder.write("nul.ticket", ticket);
    DictionaryHolder attributes;
    EXPECT_TRUE(GetMetadataForFile(nullptr, attributes.m_dictionary, "", path.c_str()));
    // Only Sent survives, because the title, the version and the first Name each contain a NUL;
    // the call still answers true.
    EXPECT_EQ(attributes.json(), R"({"kMDItemKeywords": ["Sent"]})");

    // Inside a container the broken string takes the whole value with it; the sound one stays.
    const std::string nested
        = "<plist version=\"1.0\"><dict>"
          "<key>ApplicationName</key><dict><key>en</key><string>Ma\0il</string></dict>"
          "<key>TicketVersion</key><array><string>1</string><array><string>\0</string></array></array>"
          "</dict></plist>"s;
    DictionaryHolder nestedAttributes;
    EXPECT_TRUE(
        GetMetadataForFile(nullptr, nestedAttributes.m_dictionary, "", folder.write("nested.ticket", nested).c_str()));
    // Both values hold a NUL string somewhere inside them, so neither is copied and the result is
    // empty.
    EXPECT_EQ(nestedAttributes.json(), "{}");
}
