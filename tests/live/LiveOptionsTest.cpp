/*
 * Checks parseCommandLine on the server's options. It covers the defaults when none are given, how
 * the API source and the region list are accepted and normalised, and that a feed directory allows
 * any region. It ends with a table of rejected combinations, each of which must leave no options,
 * give exit code 2 and carry the expected text in its message.
 */
#include "server/ServerOptions.h"
#include "tests/live/QtTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Puts a program name first, where argv[0] would stand, so each test lists only its options.
ParsedCommandLine parse(std::initializer_list<const char *> list)
{
    QStringList arguments { QStringLiteral("tarnwick-server") };
    for (const char *argument : list)
        arguments.append(QString::fromUtf8(argument));
    return parseCommandLine(arguments);
}

} // namespace

TEST(LiveOptions, SourceRegionsAndApiEndpoints)
{
    ParsedCommandLine parsed = parse({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->source, QStringLiteral("demo"));
    EXPECT_EQ(parsed.options->regions, QStringList({ QStringLiteral("us"), QStringLiteral("eu") }));

    // The region list is lower-cased and trimmed around its commas, so "KR" becomes "kr" and " tw"
    // becomes "tw".
    parsed = parse({ "--source", "api", "--regions", "us,eu,KR, tw", "--api-credentials", "/etc/tw/api", "--api-base",
        "http://127.0.0.1:9/", "--token-url", "http://127.0.0.1:9/token" });
    ASSERT_TRUE(parsed.options) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options->source, QStringLiteral("api"));
    EXPECT_EQ(parsed.options->regions,
        QStringList({ QStringLiteral("us"), QStringLiteral("eu"), QStringLiteral("kr"), QStringLiteral("tw") }));
    EXPECT_EQ(parsed.options->apiCredentialsFile, QStringLiteral("/etc/tw/api"));
    EXPECT_EQ(parsed.options->apiBase, QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(parsed.options->tokenUrl, QStringLiteral("http://127.0.0.1:9/token"));

    // Feed files may exist for any region.
    parsed = parse({ "--feeds", "/f", "--regions", "kr" });
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->regions, QStringList({ QStringLiteral("kr") }));

    // Each row's text is looked for inside parsed.message, not compared with the whole message.
    const struct {
        std::initializer_list<const char *> arguments;
        const char *message;
    } rejected[] = {
        { { "--source", "files" }, "--source takes demo or api" },
        { { "--source", "api", "--feeds", "/f" }, "exclude each other" },
        { { "--api-base", "http://127.0.0.1:9" }, "need --source api" },
        { { "--api-credentials", "/etc/tw/api" }, "need --source api" },
        { { "--regions", "kr" }, "knows the regions us and eu only" },
        { { "--regions", "us,us" }, "invalid region list" },
        { { "--regions", "" }, "invalid region list" },
        { { "--regions", "../x" }, "invalid region list" },
        { { "--source", "api", "--api-base", "ftp://host" }, "needs an http or https URL" },
        { { "--source", "api", "--token-url", "not a url" }, "needs an http or https URL" },
    };
    for (const auto &row : rejected) {
        parsed = parse(row.arguments);
        // Streams the row's first argument, so a failure shows which row it came from.
        EXPECT_FALSE(parsed.options) << *row.arguments.begin();
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_TRUE(parsed.message.contains(QString::fromLatin1(row.message))) << parsed.message.toStdString();
    }
}
