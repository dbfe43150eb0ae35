// The built plug-in as the metadata server sees it: its exported names and what it links to.

#include "tests/importer/RunCommand.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

TEST(TicketImporterLibrary, ExportsExactlyTheSevenPlugInFunctions)
{
    const CommandResult symbols = runCommand("nm -D --defined-only " + shellQuoted(TICKET_IMPORTER_PLUGIN));
    ASSERT_EQ(symbols.m_exitCode, 0);
    std::set<std::string> names;
    std::istringstream lines(symbols.m_output);
    // nm prints address, symbol type and name on each line, so the loop reads three words at a
    // time and keeps the third.
    for (std::string address, kind, name; lines >> address >> kind >> name;)
        names.insert(name);
    const std::set<std::string> expected = { "MetadataImporterPluginFactory", "AllocMetadataImporterPluginType",
        "DeallocMetadataImporterPluginType", "MetadataImporterQueryInterface", "MetadataImporterPluginAddRef",
        "MetadataImporterPluginRelease", "GetMetadataForFile" };
    // Comparing whole sets makes any extra exported symbol fail the test, as well as any missing
    // one.
    EXPECT_EQ(names, expected) << symbols.m_output;
}

TEST(TicketImporterLibrary, LinksToNothingOfTheApplicationsNorQt)
{
    const CommandResult dynamic = runCommand("readelf -d " + shellQuoted(TICKET_IMPORTER_PLUGIN));
    ASSERT_EQ(dynamic.m_exitCode, 0);
    std::string needed;
    std::istringstream lines(dynamic.m_output);
    // Only the NEEDED entries of the dynamic section name the shared libraries that the plug-in
    // loads.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") != std::string::npos)
            needed += line + "\n";
    }
    EXPECT_NE(needed.find("libplist"), std::string::npos) << needed;
    // The match is on substrings, so any needed library whose name contains one of these fails the
    // test.
    for (const char *forbidden : { "libQt", "tw_", "tarnwick" })
        EXPECT_EQ(needed.find(forbidden), std::string::npos) << forbidden << "\n" << needed;
}
