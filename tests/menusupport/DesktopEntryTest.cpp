/*
 * Checks desktop-entry handling, from splitting one Exec line into arguments up to picking a
 * usable entry among several application folders. execArguments is driven by a table of cases,
 * each giving either the full argument list or nullopt for text that must be rejected. fromData
 * gets raw bytes, applicationFolders reads XDG variables that the test sets and then restores, and
 * findByName searches two temporary folders whose files shadow each other, fail to match, or
 * qualify. The only state the tests share is the environment, which the folder test puts back
 * before it ends.
 */
#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One execArguments case. A missing expected list means the Exec text must be rejected, which is
// different from an empty list.
struct ExecCase {
    const char *label;
    QString exec;
    std::optional<QStringList> expected;
};

// Creates the parent folders first, because some entries sit in subfolders such as second/wine.
void writeEntry(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(DesktopEntry, ExecArguments)
{
    const ExecCase cases[] = {
        { "plain words", QStringLiteral("lutris lutris:rungameid/3"),
            QStringList { QStringLiteral("lutris"), QStringLiteral("lutris:rungameid/3") } },
        { "field codes dropped", QStringLiteral("wow-launcher %U --icon %i %c --x=%f"),
            QStringList { QStringLiteral("wow-launcher"), QStringLiteral("--icon"), QStringLiteral("--x=") } },
        { "percent escaped", QStringLiteral("tool 100%%"),
            QStringList { QStringLiteral("tool"), QStringLiteral("100%") } },
        { "quoted argument with escapes", QStringLiteral("sh -c \"echo \\\"a b\\\" \\$HOME \\\\ \\`x\\`\""),
            QStringList { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo \"a b\" $HOME \\ `x`") } },
        { "quoted field code kept as empty argument", QStringLiteral("prog \"%f\""),
            QStringList { QStringLiteral("prog"), QString() } },
        { "several spaces", QStringLiteral("  prog   a  "),
            QStringList { QStringLiteral("prog"), QStringLiteral("a") } },
        { "wine style",
            QStringLiteral("env WINEPREFIX=\"/home/p/.wine\" wine C:\\\\users\\\\Public\\\\World\\ of\\ Warcraft.lnk"),
            QStringList { QStringLiteral("env"), QStringLiteral("WINEPREFIX=/home/p/.wine"), QStringLiteral("wine"),
                QStringLiteral("C:\\users\\Public\\World of Warcraft.lnk") } },
        { "single quotes", QStringLiteral("sh -c 'a \"b\"'"),
            QStringList { QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("a \"b\"") } },
        { "unterminated quote", QStringLiteral("prog \"a b"), std::nullopt },
        { "empty", QString(), std::nullopt },
        { "field code only", QStringLiteral("%U"), std::nullopt },
        { "empty program", QStringLiteral("\"\" arg"), std::nullopt },
    };
    // SCOPED_TRACE adds the case label to any failure. ASSERT_EQ on has_value stops the test
    // before the dereference below could touch an empty optional.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto arguments = DesktopEntry::execArguments(c.exec);
        ASSERT_EQ(arguments.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*arguments, *c.expected);
        }
    }
}

TEST(DesktopEntry, FromDataReadsOnlyTheEntryGroup)
{
    // The text mixes a comment line, a CRLF ending, a localised key, spaces around the equals sign
    // and a second group. The checks below show that only [Desktop Entry] is read, Name[de] does
    // not replace Name, keys and values are trimmed, and \s becomes a space. The quotes and %f are
    // left in exec for execArguments to handle.
    const auto entry = DesktopEntry::fromData("# comment\n"
                                              "[Desktop Entry]\r\n"
                                              "Type=Application\n"
                                              "Name[de]=Welt\n"
                                              "Name = World of Warcraft\n"
                                              "Exec=run\\sit \"%f\"\n"
                                              "Path=/opt/game\n"
                                              "\n"
                                              "[Desktop Action Other]\n"
                                              "Name=Other\n"
                                              "Exec=other\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, QStringLiteral("World of Warcraft"));
    EXPECT_EQ(entry->exec, QStringLiteral("run it \"%f\""));
    EXPECT_EQ(entry->workingDirectory, QStringLiteral("/opt/game"));
    EXPECT_EQ(entry->type, QStringLiteral("Application"));
    EXPECT_FALSE(entry->hidden);

    // Keys with no [Desktop Entry] group give nullopt, and so do bytes that are not text.
    EXPECT_FALSE(DesktopEntry::fromData("Name=x\nExec=y\n").has_value());
    EXPECT_FALSE(DesktopEntry::fromData(QByteArray("\0\xff\xfe garbage", 12)).has_value());
}

TEST(DesktopEntry, ApplicationFoldersFollowTheXdgVariables)
{
    // Saved so they can be put back, because later tests in the same process read these variables.
    const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", "/d/home");
    // DATA_DIRS holds a relative entry, a trailing slash and an empty last item. The expected list
    // drops the relative and empty ones, turns /b/ into /b, and puts the DATA_HOME folder first.
    qputenv("XDG_DATA_DIRS", "/a:relative:/b/:");
    EXPECT_EQ(DesktopEntry::applicationFolders(),
        (QStringList { QStringLiteral("/d/home/applications"), QStringLiteral("/a/applications"),
            QStringLiteral("/b/applications") }));
    qunsetenv("XDG_DATA_DIRS");
    // With DATA_DIRS unset, the folders after the home one fall back to /usr/local/share and
    // /usr/share. mid(1) skips the home entry.
    EXPECT_EQ(DesktopEntry::applicationFolders().mid(1),
        (QStringList { QStringLiteral("/usr/local/share/applications"), QStringLiteral("/usr/share/applications") }));
    qputenv("XDG_DATA_HOME", savedHome);
    qputenv("XDG_DATA_DIRS", savedDirs);
    // qputenv with an empty value leaves the variable set but empty, so a value that was empty or
    // unset is removed instead.
    if (savedDirs.isEmpty())
        qunsetenv("XDG_DATA_DIRS");
}

TEST(DesktopEntry, FindByNameHonoursPrecedenceAndSkipsUnusableEntries)
{
    // Two folders in precedence order: a file in first outranks a file with the same desktop file
    // ID in second.
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    // Shadowed by the hidden file of the same ID in the earlier folder.
    writeEntry(second + QStringLiteral("/wow.desktop"),
        "[Desktop Entry]\nType=Application\nName=World of Warcraft\nExec=shadowed\n");
    // Hidden=true here also hides second/wow.desktop, because both have the ID wow.desktop.
    // Neither file may be returned.
    writeEntry(first + QStringLiteral("/wow.desktop"),
        "[Desktop Entry]\nType=Application\nName=World of Warcraft\nExec=x\nHidden=true\n");
    // Wrong type, case, and a link rather than an application.
    writeEntry(
        first + QStringLiteral("/a.desktop"), "[Desktop Entry]\nType=Link\nName=World of Warcraft\nURL=http://x\n");
    writeEntry(
        first + QStringLiteral("/b.desktop"), "[Desktop Entry]\nType=Application\nName=world of warcraft\nExec=b\n");
    // The usable one, in a subfolder (desktop file ID wine-wow.desktop).
    writeEntry(second + QStringLiteral("/wine/wow.desktop"),
        "[Desktop Entry]\nType=Application\nName=World of Warcraft\nExec=good %U\n");

    // Only second/wine/wow.desktop qualifies, and its Exec comes back unchanged with the field
    // code still in it. An unknown name and a folder that does not exist both give nullopt.
    const auto entry = DesktopEntry::findByName(QStringLiteral("World of Warcraft"), { first, second });
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exec, QStringLiteral("good %U"));
    EXPECT_FALSE(DesktopEntry::findByName(QStringLiteral("Nothing"), { first, second }).has_value());
    EXPECT_FALSE(DesktopEntry::findByName(QStringLiteral("World of Warcraft"), { dir.filePath(QStringLiteral("none")) })
                     .has_value());
}
