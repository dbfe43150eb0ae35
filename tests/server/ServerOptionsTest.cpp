/*
 * Checks parseCommandLine against accepted and refused tarnwick-server command lines, and
 * UpdateList::nextVersion on a few version strings. Each case goes through args and reads the
 * ParsedCommandLine: options is set on success. Otherwise exitCode is 2 with a usage message, or 0
 * for help.
 */
#include "server/ServerOptions.h"
#include "server/operator/UpdateList.h"

#include <gtest/gtest.h>

namespace {

// The program name comes first, as in argv, so the given strings are the options that follow it.
QStringList args(std::initializer_list<const char *> list)
{
    QStringList out { QStringLiteral("tarnwick-server") };
    for (const char *a : list)
        out.append(QString::fromUtf8(a));
    return out;
}

} // namespace

TEST(ServerOptions, AcceptedCommandLines)
{
    // No arguments gives the defaults: loopback, port 8088 and no feeds folder.
    ParsedCommandLine parsed = parseCommandLine(args({}));
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->listenAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(parsed.options->port, 8088);
    EXPECT_TRUE(parsed.options->feedsDir.isEmpty());

    parsed = parseCommandLine(args({ "--listen", "::1", "--port", "0", "--feeds", "/f", "--data", "/d", "--seed", "42",
        "--update-version", "3.0", "--update-url", "https://example.org/dl" }));
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->port, 0);
    EXPECT_EQ(parsed.options->feedsDir, QStringLiteral("/f"));
    EXPECT_EQ(parsed.options->dataDir, QStringLiteral("/d"));
    EXPECT_EQ(parsed.options->seed, 42u);
    EXPECT_EQ(parsed.options->updateVersion, QStringLiteral("3.0"));
    EXPECT_EQ(parsed.options->baseUrl(), QStringLiteral("http://[::1]:0"));

    // Certificate and key given together switch baseUrl to https; either one alone is refused in
    // the next test.
    parsed = parseCommandLine(args({ "--tls-cert", "c.pem", "--tls-key", "k.pem" }));
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->tlsCertificate, QStringLiteral("c.pem"));
    EXPECT_EQ(parsed.options->tlsKey, QStringLiteral("k.pem"));
    EXPECT_EQ(parsed.options->baseUrl(), QStringLiteral("https://127.0.0.1:8088"));

    // --trusted-proxy can repeat and collects its values in order. The api source is accepted with
    // plain http when the addresses are loopback, written as an IP or as localhost.
    parsed = parseCommandLine(
        args({ "--trusted-proxy", "127.0.0.1", "--trusted-proxy", "::1", "--connections-per-address", "16", "--source",
            "api", "--api-base", "http://127.0.0.1:9000", "--token-url", "http://localhost:9000/token" }));
    ASSERT_TRUE(parsed.options) << parsed.message.toStdString();
    EXPECT_EQ(parsed.options->trustedProxies, (QStringList { QStringLiteral("127.0.0.1"), QStringLiteral("::1") }));
    EXPECT_EQ(parsed.options->connectionsPerAddress, 16);
}

TEST(ServerOptions, RejectedCommandLinesExitWithUsage)
{
    // Among these are values out of range (port 65536 and -1, demo days 0 and 367), a host name
    // where an address is needed, and options that need a partner given alone: update version
    // without URL, certificate without key, and --list-crashes without --data.
    const std::initializer_list<const char *> cases[] = {
        { "--port" },
        { "--port", "65536" },
        { "--port", "-1" },
        { "--port", "http" },
        { "--bogus", "x" },
        { "--listen", "" },
        { "--seed", "x" },
        { "--update-version", "3.0" },
        { "--update-url", "u" },
        { "--tls-cert", "c.pem" },
        { "--tls-key", "k.pem" },
        { "--list-crashes" },
        { "--trusted-proxy", "nginx.local" },
        { "--connections-per-address", "0" },
        { "--demo-days", "0" },
        { "--demo-days", "367" },
        // The API secret never goes over plain http to another machine.
        { "--source", "api", "--api-base", "http://api.example.org" },
        { "--source", "api", "--token-url", "http://10.0.0.1/token" },
    };
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(args(c));
        // The first argument is streamed so a failure names its case.
        EXPECT_FALSE(parsed.options) << *c.begin();
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_TRUE(parsed.message.contains(QStringLiteral("usage:")));
    }
    // --help also yields no options, but exit code 0, not 2.
    const ParsedCommandLine help = parseCommandLine(args({ "--help" }));
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
}

// The first line of a refusal names the argument as the operator wrote it, and an option given
// twice is refused when either value is.
TEST(ServerOptions, RefusalsNameTheArgument)
{
    const struct {
        std::initializer_list<const char *> arguments;
        const char *message;
    } cases[] = {
        { { "--port" }, "missing value after --port" },
        { { "--listen", "::1", "--data" }, "missing value after --data" },
        { { "--bogus", "x" }, "unknown option: --bogus" },
        { { "-port", "8088" }, "unknown option: -port" },
        { { "--port=8088", "--bogus=1" }, "unknown option: --bogus=1" },
        { { "stray" }, "unknown option: stray" },
        { { "--list-crashes=yes", "--data", "/d" }, "list-crashes" },
        { { "--seed", "x", "--seed", "1" }, "invalid seed: x" },
        { { "--port", "1", "--port", "70000" }, "invalid port: 70000" },
    };
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = parseCommandLine(args(c.arguments));
        EXPECT_FALSE(parsed.options) << c.message;
        EXPECT_EQ(parsed.exitCode, 2) << c.message;
        // Only the first line of the message is checked, since the usage text follows it. In the
        // two repeated-option cases, a later valid value does not rescue an earlier invalid one,
        // nor does an earlier valid one rescue a later invalid one.
        EXPECT_TRUE(parsed.message.section(QLatin1Char('\n'), 0, 0).contains(QString::fromUtf8(c.message)))
            << parsed.message.toStdString();
    }

    // Both spellings of a value, and --help wherever it stands.
    const ParsedCommandLine joined = parseCommandLine(args({ "--port=0", "--seed", "7" }));
    ASSERT_TRUE(joined.options) << joined.message.toStdString();
    EXPECT_EQ(joined.options->port, 0);
    EXPECT_EQ(joined.options->seed, 7u);
    // -h after other options still gives help with exit code 0, and the message starts with the
    // usage line.
    const ParsedCommandLine help = parseCommandLine(args({ "--port", "1", "-h" }));
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.message.startsWith(QStringLiteral("usage: tarnwick-server")));
}

// The second component goes up by one and any later ones become 0, counting numerically (2.9 gives
// 2.10). A single component, numeric or not, gets ".1" appended.
TEST(UpdateList, NextVersionAlwaysDiffers)
{
    const struct {
        const char *version;
        const char *next;
    } cases[]
        = { { "2.0.0", "2.1.0" }, { "2.9", "2.10" }, { "1.5.3.7", "1.6.0.0" }, { "7", "7.1" }, { "beta", "beta.1" } };
    for (const auto &c : cases)
        EXPECT_EQ(UpdateList::nextVersion(QString::fromLatin1(c.version)), QString::fromLatin1(c.next));
}
