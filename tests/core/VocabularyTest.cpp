/*
 * Checks the tables that turn feed texts into load and type codes and back, and the server record
 * that keeps a current and a previous load. Each test walks a table of cases and prints the input
 * in quotes on failure, so stray spaces or case differences are visible. Matching is exact: any
 * text that is not listed word for word falls through to a fallback code.
 */
#include "core/FWWoWServer.h"
#include "core/StatusVocabulary.h"
#include "tests/core/QtPrinters.h"

#include <climits>
#include <gtest/gtest.h>

using namespace StatusVocabulary;

// Only the exact texts Low, Medium and High give codes below 4. "Down" and "Full" both give 4, so
// a down server's 0 has to come from its status, as the loadCode test shows.
TEST(Vocabulary, LoadTextsGiveCodesOneToFourAndNeverZero)
{
    const struct {
        const char *text;
        int code;
    } cases[] = {
        { "Low", 1 },
        { "Medium", 2 },
        { "High", 3 },
        { "Max (Queued)", 4 },
        { "Down", 4 },
        { "Full", 4 },
        { "", 4 },
        { "low", 4 },
        { "MEDIUM", 4 },
        { " Medium", 4 },
        { "Medium ", 4 },
        { "Medium\n", 4 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(intForLoad(QString::fromUtf8(c.text)), c.code) << '"' << c.text << '"';
    }
}

// Codes 0 to 3 give their own texts, and 4 and every other value, even the ends of int, give "Max
// (Queued)". So a load read as "Full" comes back as "Max (Queued)": intForLoad gives 4, and
// stringForLoad maps 4 to that text.
TEST(Vocabulary, LoadCodesGiveTextsWithMaxQueuedForEverythingElse)
{
    const struct {
        Load::Code code;
        const char *text;
    } cases[] = {
        { Load::Down, "Down" },
        { Load::Low, "Low" },
        { Load::Medium, "Medium" },
        { Load::High, "High" },
        { Load::Queued, "Max (Queued)" },
        { static_cast<Load::Code>(5), "Max (Queued)" },
        { static_cast<Load::Code>(7), "Max (Queued)" },
        { Load::Unknown, "Max (Queued)" },
        { static_cast<Load::Code>(INT_MIN), "Max (Queued)" },
        { static_cast<Load::Code>(INT_MAX), "Max (Queued)" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(stringForLoad(c.code), QString::fromUtf8(c.text)) << c.code;
}

// Any text not listed gives 2, the same code as "RP". A bracketed form counts only with both
// brackets, so "(PVP" gives 2, not 1.
TEST(Vocabulary, TypeTextsGiveCodes)
{
    const struct {
        const char *text;
        int code;
    } cases[] = {
        { "Normal", 0 },
        { "PVP", 1 },
        { "(PVP)", 1 },
        { "RPPVP", 3 },
        { "(RPPVP)", 3 },
        { "RP", 2 },
        { "(RP)", 2 },
        { "", 2 },
        { "pvp", 2 },
        { "normal", 2 },
        { "(rppvp)", 2 },
        { " PVP", 2 },
        { "PVP ", 2 },
        { "(PVP", 2 },
        { "RP-PVP", 2 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(intForType(QString::fromUtf8(c.text)), c.code) << '"' << c.text << '"';
}

// The status must be exactly "Online", or the code is 0 whatever the load says. Only then is the
// load text read, so "Online" with an empty load gives the fallback 4.
TEST(Vocabulary, LoadCodeOfAServerElementComesFromItsStatusFirst)
{
    const struct {
        const char *status;
        const char *load;
        int code;
    } cases[] = {
        { "Online", "Low", 1 },
        { "Online", "High", 3 },
        { "Online", "Full", 4 },
        { "Online", "", 4 },
        { "Offline", "High", 0 },
        { "Offline", "Low", 0 },
        { "online", "Low", 0 },
        { "Online ", "Low", 0 },
        { "", "Medium", 0 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(loadCode(QString::fromUtf8(c.status), QString::fromUtf8(c.load)), c.code)
            << '"' << c.status << "\" / \"" << c.load << '"';
}

// The type goes before "Server" and the load before "Population". Empty texts keep their spaces,
// which gives the leading and the double space in the third row.
TEST(Vocabulary, DescriptionFillsTypeThenLoadAndExpandsNothingInsideThem)
{
    const struct {
        const char *type;
        const char *load;
        const char *description;
    } cases[] = {
        { "PVP", "Medium", "PVP Server with a Medium Population" },
        { "Normal", "Down", "Normal Server with a Down Population" },
        { "", "", " Server with a  Population" },
        // Feed texts that look like placeholders stay as they are.
        { "%2", "%1", "%2 Server with a %1 Population" },
        { "RP %1", "Max (Queued)", "RP %1 Server with a Max (Queued) Population" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            serverDescription(QString::fromUtf8(c.type), QString::fromUtf8(c.load)), QString::fromUtf8(c.description));
}

TEST(ServerRecord, SetLoadAlwaysMovesTheCurrentLoadIntoPreviousLoad)
{
    // The arguments are name, load code and type code; type 1 is the code intForType gives for
    // "PVP".
    FWWoWServer server(QStringLiteral("Aegwynn"), Load::High, 1);
    EXPECT_EQ(server.serverName(), QStringLiteral("Aegwynn"));
    EXPECT_EQ(server.loads(), 3);
    // -1 means no earlier load is known yet.
    EXPECT_EQ(server.previousLoad(), -1);
    EXPECT_EQ(server.serverType(), 1);

    // Each row: the load set, then the expected load and previous load.
    const struct {
        Load::Code set;
        Load::Code load;
        Load::Code previous;
    } steps[] = {
        { Load::Medium, Load::Medium, Load::High },
        { Load::Medium, Load::Medium, Load::Medium }, // unchanged: equal codes are how "no change" is recognised
        { Load::Down, Load::Down, Load::Medium },
        { Load::Queued, Load::Queued, Load::Down },
        { Load::Queued, Load::Queued, Load::Queued },
    };
    for (const auto &step : steps) {
        server.setLoad(step.set);
        EXPECT_EQ(server.loads(), step.load) << "after setLoad " << step.set;
        EXPECT_EQ(server.previousLoad(), step.previous) << "after setLoad " << step.set;
    }

    // setPreviousLoad changes only the previous load, so the current load stays Queued (4) from
    // the last step.
    server.setPreviousLoad(Load::Low);
    EXPECT_EQ(server.loads(), 4);
    EXPECT_EQ(server.previousLoad(), 1);
}

TEST(ServerRecord, ANewRecordKnowsNoEarlierLoadWhateverItStartsWith)
{
    // Every starting code is checked, Unknown included, and the previous load is still -1.
    for (Load::Code load : { Load::Down, Load::Low, Load::Queued, Load::Unknown }) {
        const FWWoWServer server(QStringLiteral("x"), load, 2);
        EXPECT_EQ(server.loads(), load);
        EXPECT_EQ(server.previousLoad(), -1);
    }
}
