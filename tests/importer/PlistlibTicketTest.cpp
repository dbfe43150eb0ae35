// Tickets written by an independent property-list implementation: Python's standard plistlib.

#include "importer/TicketImporterPlugin.h"
#include "importer/host/AttributeFormatter.h"
#include "tests/importer/RunCommand.h"
#include "tests/importer/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace {

// Writes each ticket in tickets as name.xml.ticket and name.bin.ticket, plus two binary-only
// files; the expectations below use exactly these names.
const char writerScript[] = R"PY(
import datetime, plistlib, sys
folder = sys.argv[1]
tickets = {
    'full': {
        'ApplicationName': 'Zürich Mailer ✉',
        'TicketVersion': 1,
        'AllNotifications': [{'Name': 'New Mail'}, {'Description': 'no name'}, {'Name': 'Échec'}],
        'DefaultNotifications': [0],
        'ApplicationIcon': b'\x89PNG\r\n',
        'Written': datetime.datetime(2024, 5, 1, 12, 0, 0),
    },
    'large-version': {'TicketVersion': 2**40, 'AllNotifications': []},
    'real-version': {'TicketVersion': 1.5},
}
with open(f'{folder}/nul-strings.bin.ticket', 'wb') as out:
    plistlib.dump({'ApplicationName': 'Ma\0il', 'AllNotifications': [{'Name': '\0'}, {'Name': 'Sent'}]}, out,
                  fmt=plistlib.FMT_BINARY)
for name, ticket in tickets.items():
    for suffix, fmt in (('xml', plistlib.FMT_XML), ('bin', plistlib.FMT_BINARY)):
        with open(f'{folder}/{name}.{suffix}.ticket', 'wb') as out:
            plistlib.dump(ticket, out, fmt=fmt)
with open(f'{folder}/array-root.bin.ticket', 'wb') as out:
    plistlib.dump([{'ApplicationName': 'x'}], out, fmt=plistlib.FMT_BINARY)
)PY";

} // namespace

TEST(TicketReader, ReadsTicketsWrittenByPythonPlistlib)
{
    TemporaryFolder folder;
    const std::string script = folder.write("write_tickets.py", writerScript);
    // Every word is shell-quoted, so a temporary path with spaces or quotes reaches the script as
    // one argument.
    const CommandResult written
        = runCommand(shellQuoted(PYTHON3_EXECUTABLE) + " " + shellQuoted(script) + " " + shellQuoted(folder.path()));
    // ASSERT stops the test here when Python fails, printing its output, since none of the ticket
    // files would exist.
    ASSERT_EQ(written.m_exitCode, 0) << written.m_output;

    // Each entry is a file stem, what GetMetadataForFile must answer, and the attribute dictionary
    // as JSON. ApplicationIcon, Written and DefaultNotifications never appear, and the
    // notification without Name adds no keyword. 2**40 is 1099511627776, a version too large for
    // 32 bits.
    const std::vector<std::tuple<const char *, bool, const char *>> expectations = {
        { "full", true,
            R"({"kMDItemTitle": "Zürich Mailer ✉", "kMDItemVersion": 1, "kMDItemKeywords": ["New Mail", "Échec"]})" },
        { "large-version", true, R"({"kMDItemVersion": 1099511627776, "kMDItemKeywords": []})" },
        { "real-version", true, R"({"kMDItemVersion": 1.5})" },
        { "array-root", false, "{}" },
        // libplist's binary reader ends a string at its first NUL.
        { "nul-strings", true, R"({"kMDItemTitle": "Ma", "kMDItemKeywords": ["", "Sent"]})" },
    };
    for (const auto &[name, read, attributes] : expectations) {
        for (const char *suffix : { "xml", "bin" }) {
            // plistlib writes these two only in binary form: XML has no NUL character.
            if ((std::string(name) == "array-root" || std::string(name) == "nul-strings")
                && std::string(suffix) == "xml")
                continue;
            const std::string path = folder.path() + "/" + name + "." + suffix + ".ticket";
            SCOPED_TRACE(path);
            // A fresh dictionary per file, released at the end of the iteration, keeps one file's
            // attributes out of the next file's check.
            TWMutableDictionaryRef dictionary = TWDictionaryCreateMutable();
            EXPECT_EQ(GetMetadataForFile(nullptr, dictionary, "", path.c_str()), read);
            EXPECT_EQ(AttributeFormatter::value(TWDictionaryGetPropertyList(dictionary), true), attributes);
            TWRelease(dictionary);
        }
    }
}
