// ticket-import run as users run it, over a folder of tickets.

#include "tests/fakes/HostilePlists.h"
#include "tests/importer/PlistBuilders.h"
#include "tests/importer/RunCommand.h"
#include "tests/importer/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace plistbuild;

namespace {

std::string ticketImport(const std::string &arguments)
{
    // Merging standard error into the output lets tests check the ticket-import: error lines too;
    // arguments must already be quoted by the caller.
    return shellQuoted(TICKET_IMPORT_BINARY) + " " + arguments + " 2>&1";
}

void writeTickets(const TemporaryFolder &folder)
{
    // Two tickets, one XML and one binary, named so that a- sorts before b-; the expected outputs
    // list them in that order.
    Holder mail(dict({ { "ApplicationName", str("Mail") }, { "TicketVersion", integer(1) },
        { "AllNotifications", array({ dict({ { "Name", str("New Mail") } }), dict({ { "Name", str("Sent") } }) }) } }));
    Holder chat(dict({ { "ApplicationName", str("Chat \"beta\"") }, { "AllNotifications", array({}) } }));
    folder.write("a-mail.ticket", serialise(mail.get(), Format::Xml));
    folder.write("b-chat.ticket", serialise(chat.get(), Format::Binary));
}

} // namespace

TEST(TicketImportHost, PrintsTitleVersionAndKeywordsOfEveryTicketInAFolder)
{
    TemporaryFolder folder;
    writeTickets(folder);
    // Neither is a file of the folder; the FIFO would block a careless reader.
    std::filesystem::create_directory(folder.path() + "/subfolder");
    // A reader that opens this FIFO would wait for a writer that never comes.
    ASSERT_EQ(mkfifo((folder.path() + "/pipe").c_str(), 0600), 0);

    // In text form, each file gives its quoted path, then read or not read, then one indented line
    // per attribute in the order title, version, keywords; absent keys are left out.
    const CommandResult result = runCommand(ticketImport(shellQuoted(folder.path())));
    EXPECT_EQ(result.m_exitCode, 0) << result.m_output;
    // The title Chat "beta" is printed with its quotes escaped, as in the JSON form.
    const std::string expected = "\"" + folder.path() + "/a-mail.ticket\": read\n"
        + "  kMDItemTitle: \"Mail\"\n  kMDItemVersion: 1\n  kMDItemKeywords: [\"New Mail\", \"Sent\"]\n" + "\""
        + folder.path() + "/b-chat.ticket\": read\n" + "  kMDItemTitle: \"Chat \\\"beta\\\"\"\n  kMDItemKeywords: []\n";
    EXPECT_EQ(result.m_output, expected);
}

TEST(TicketImportHost, ReportsFilesItCouldNotReadInItsExitStatus)
{
    TemporaryFolder folder;
    writeTickets(folder);
    folder.write("c-notes.txt", "not a property list\n");

    const CommandResult text = runCommand(ticketImport(shellQuoted(folder.path())));
    // Any unread file makes the exit status 1, while the files beside it are still read and
    // reported.
    EXPECT_EQ(text.m_exitCode, 1);
    EXPECT_NE(text.m_output.find("/c-notes.txt\": not read\n"), std::string::npos) << text.m_output;
    EXPECT_NE(text.m_output.find("/b-chat.ticket\": read\n"), std::string::npos) << text.m_output;

    // In --json mode the answer is an array with one object per argument, in argument order; a
    // missing file gives read false and empty attributes.
    const CommandResult json = runCommand(ticketImport("--json " + shellQuoted(folder.path() + "/a-mail.ticket") + " "
        + shellQuoted(folder.path() + "/missing.ticket")));
    EXPECT_EQ(json.m_exitCode, 1);
    const std::string expected = "[\n  {\"path\": \"" + folder.path()
        + "/a-mail.ticket\", \"read\": true, \"attributes\": {\"kMDItemTitle\": \"Mail\", \"kMDItemVersion\": 1, "
          "\"kMDItemKeywords\": [\"New Mail\", \"Sent\"]}},\n  {\"path\": \""
        + folder.path() + "/missing.ticket\", \"read\": false, \"attributes\": {}}\n]\n";
    EXPECT_EQ(json.m_output, expected);
}

TEST(TicketImportHost, FailsClearlyWithoutAUsablePlugInDescription)
{
    TemporaryFolder folder;
    writeTickets(folder);
    const std::string noFactory = folder.write("broken.plist",
        "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>libticketimporter.so</string>"
        "</dict></plist>");
    const std::string noLibrary = folder.write("elsewhere.plist",
        "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>libnothing.so</string>"
        "<key>CFPlugInFactories</key><dict><key>016CE54E-3B98-46A7-99FD-FA53C72C0A1A</key>"
        "<string>MetadataImporterPluginFactory</string></dict><key>CFPlugInTypes</key><dict>"
        "<key>8B08C4BF-415B-11D8-B3F9-0003936726FC</key><array><string>016CE54E-3B98-46A7-99FD-FA53C72C0A1A</string>"
        "</array></dict></dict></plist>");
    // The four descriptions are a missing file, a description without CFPlugInFactories, one whose
    // factory names a library that does not exist, and a ticket that is no plug-in description.
    for (const std::string &description :
        { folder.path() + "/none.plist", noFactory, noLibrary, folder.path() + "/a-mail.ticket" }) {
        SCOPED_TRACE(description);
        const CommandResult result
            = runCommand(ticketImport("--description " + shellQuoted(description) + " " + shellQuoted(folder.path())));
        EXPECT_EQ(result.m_exitCode, 2);
        // rfind at position 0 only tests that the output begins with the prefix.
        EXPECT_EQ(result.m_output.rfind("ticket-import: ", 0), 0u) << result.m_output;
    }
}

// Nesting that would overflow libplist's recursion, and sharing that would explode into billions of
// copies, cost one "not read" line each; the tickets beside them are still read.
TEST(TicketImportHost, RefusesNestedAndExplodingTicketsWithoutACrash)
{
    TemporaryFolder folder;
    writeTickets(folder);
    folder.write("c-deep.bin.ticket", hostileplist::nestedBinaryArrays(100000));
    folder.write("d-deep.xml.ticket", hostileplist::nestedXmlArrays(300000));
    folder.write("e-shared.ticket", hostileplist::sharedBinaryArrays(60));

    // Bounded, so that a hang fails here rather than at the suite's time-out.
    const CommandResult result = runCommand("timeout 60 " + ticketImport(shellQuoted(folder.path())));
    // timeout exits with 124 after 60 seconds, so a hang fails this check. Status 1, not a crash,
    // shows that each hostile file cost only a not read line.
    EXPECT_EQ(result.m_exitCode, 1) << result.m_output;
    for (const char *name : { "c-deep.bin.ticket", "d-deep.xml.ticket", "e-shared.ticket" })
        EXPECT_NE(result.m_output.find("/" + std::string(name) + "\": not read\n"), std::string::npos) << name;
    EXPECT_NE(result.m_output.find("/b-chat.ticket\": read\n"), std::string::npos) << result.m_output;
}
