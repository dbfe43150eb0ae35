/*
 * Checks how the realm name is read from Config.wtf. realmNameFromText parses the text,
 * candidatePaths lists the places the file may be, and findRealmName tries those places in order
 * and returns the first name found. The last test builds game folders under the home folder, which
 * the test environment points at a temporary one, and deletes them at the end so later tests see
 * an empty home.
 */
#include "core/GameConfig.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A missing expected value means no name is found. An empty string means a name was found and it
// is empty.
struct RealmCase {
    const char *label;
    QString text;
    std::optional<QString> expected;
};

// Builds names of an exact length for the cases on the 24-character limit.
QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

// Returns false instead of asserting, so callers can ASSERT on the result. A short write also
// counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(GameConfig, RealmNameFromText)
{
    // The cases trace the parse. It finds the first realmName, with case counting, skips the two
    // characters after it whatever they are, and reads up to the next double quote. With no
    // closing quote, or with the text ending right after the key, there is no name. A name of 24
    // characters is accepted and one of 25 is refused.
    const RealmCase cases[] = {
        { "typical entry", QStringLiteral("SET locale \"enUS\"\nSET realmName \"Argent Dawn\"\nSET x \"1\"\n"),
            QStringLiteral("Argent Dawn") },
        { "24 characters fit", QStringLiteral("SET realmName \"%1\"\n").arg(repeated('a', 24)), repeated('a', 24) },
        { "25 characters do not", QStringLiteral("SET realmName \"%1\"\n").arg(repeated('a', 25)), std::nullopt },
        { "empty name", QStringLiteral("SET realmName \"\"\n"), QString() },
        { "no closing quote", QStringLiteral("SET realmName \"Argent Dawn"), std::nullopt },
        { "closing quote at the end of the text", QStringLiteral("realmName \"Kil'jaeden\""),
            QStringLiteral("Kil'jaeden") },
        { "entry cut after its separator", QStringLiteral("realmName "), std::nullopt },
        { "entry is the whole text", QStringLiteral("realmName"), std::nullopt },
        { "no entry", QStringLiteral("SET locale \"enUS\"\n"), std::nullopt },
        { "case matters", QStringLiteral("SET realmname \"Argent Dawn\"\n"), std::nullopt },
        { "first entry wins", QStringLiteral("SET realmName \"One\"\nSET realmName \"Two\"\n"), QStringLiteral("One") },
        // The separator and the opening quote are skipped whatever they are.
        { "any two characters skipped", QStringLiteral("realmName=XDraenor\""), QStringLiteral("Draenor") },
        { "non-ASCII name", QStringLiteral("SET realmName \"Aegwynn-\u00e9\u00e8\"\n"),
            QStringLiteral("Aegwynn-\u00e9\u00e8") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto name = GameConfig::realmNameFromText(c.text);
        ASSERT_EQ(name.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*name, *c.expected);
        }
    }
}

// A compatdata prefix numbered 2001 is created first, which checks that candidatePaths includes
// prefixes found on disk and not only fixed paths.
TEST(GameConfig, CandidatePathsCoverTheUsualPrefixes)
{
    const QString home = QDir::homePath();
    QDir().mkpath(home + QStringLiteral("/.steam/steam/steamapps/compatdata/2001/pfx"));
    const QStringList paths = GameConfig::candidatePaths();
    ASSERT_FALSE(paths.isEmpty());
    // The /Applications path must come first. For the prefix paths below, only their presence is
    // checked, not their order.
    EXPECT_EQ(paths.first(), QStringLiteral("/Applications/World of Warcraft/WTF/Config.wtf"));
    const QString expected[] = {
        home + QStringLiteral("/.wine/drive_c/Program Files (x86)/World of Warcraft/_retail_/WTF/Config.wtf"),
        home + QStringLiteral("/.wine/drive_c/Program Files (x86)/World of Warcraft/_classic_/WTF/Config.wtf"),
        home + QStringLiteral("/.wine/drive_c/Program Files (x86)/World of Warcraft/WTF/Config.wtf"),
        home
            + QStringLiteral(
                "/Games/world-of-warcraft/drive_c/Program Files (x86)/World of Warcraft/_retail_/WTF/Config.wtf"),
        home + QStringLiteral("/Games/battlenet/drive_c/Program Files (x86)/World of Warcraft/_retail_/WTF/Config.wtf"),
        home
            + QStringLiteral("/.steam/steam/steamapps/compatdata/2001/pfx/drive_c/Program Files (x86)/World of "
                             "Warcraft/_retail_/WTF/Config.wtf"),
    };
    for (const QString &path : expected)
        EXPECT_TRUE(paths.contains(path)) << path.toStdString();
}

// Unreadable and nameless files are passed over; the first usable one gives the name.
TEST(GameConfig, FindRealmNameTakesTheFirstUsableFile)
{
    const QString home = QDir::homePath();
    const QString wine = home + QStringLiteral("/.wine/drive_c/Program Files (x86)/World of Warcraft/");
    const QString lutris
        = home + QStringLiteral("/Games/world-of-warcraft/drive_c/Program Files (x86)/World of Warcraft/");

    // The home folder is still empty, so no candidate exists and nothing is found.
    EXPECT_FALSE(GameConfig::findRealmName().has_value());

    // A folder where the file should be, and a file without an entry.
    QDir().mkpath(wine + QStringLiteral("_retail_/WTF/Config.wtf"));
    // A folder named Config.wtf in _retail_ and a file with no realmName in _classic_ are both
    // passed over, so the Lutris prefix further down the order gives the name.
    ASSERT_TRUE(writeFile(wine + QStringLiteral("_classic_/WTF/Config.wtf"), "SET locale \"enUS\"\n"));
    ASSERT_TRUE(writeFile(lutris + QStringLiteral("_retail_/WTF/Config.wtf"), "SET realmName \"Silvermoon\"\n"));
    EXPECT_EQ(GameConfig::findRealmName(), QStringLiteral("Silvermoon"));

    // An unreadable file earlier in the order is skipped silently (root reads anything, so only
    // check the order when permissions bite).
    const QString locked = wine + QStringLiteral("_classic_era_/WTF/Config.wtf");
    // With every permission bit cleared, the file cannot be opened unless the test runs as root.
    // The expected name therefore follows what a direct open of the file reports.
    ASSERT_TRUE(writeFile(locked, "SET realmName \"Locked\"\n"));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    QFile probe(locked);
    const bool readable = probe.open(QIODevice::ReadOnly);
    probe.close();
    // When root can read it, Locked wins, which also shows that this file is searched before the
    // Lutris one.
    EXPECT_EQ(GameConfig::findRealmName(), readable ? QStringLiteral("Locked") : QStringLiteral("Silvermoon"));
    QFile::remove(locked);

    // An empty name in an earlier file still counts as a found name, so it comes before
    // Silvermoon.
    ASSERT_TRUE(writeFile(wine + QStringLiteral("_classic_/WTF/Config.wtf"), "SET realmName \"\"\n"));
    EXPECT_EQ(GameConfig::findRealmName(), QString());

    // Removes the prefixes built here so that later tests scanning home find no game files.
    QDir(home + QStringLiteral("/.wine")).removeRecursively();
    QDir(home + QStringLiteral("/Games")).removeRecursively();
}
