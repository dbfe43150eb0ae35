/*
 * Checks how the game is recognised among processes and how it is started from a desktop entry.
 * RunningGame::isGameExecutable decides from a name or path, isRunning scans whatever
 * process-table folder it is given, and GameLauncher::launchApplicationNamed finds the named entry
 * in the given folders and starts its Exec. When the game is already running, it starts nothing.
 * The launch tests see a start only through a marker file that the entry's touch command creates.
 */
#include "platform/GameLauncher.h"
#include "platform/RunningGame.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Polls every 20 ms until the file appears or time runs out, then checks once more so that a file
// made during the last sleep still counts.
bool waitForFile(const QString &path, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        if (QFile::exists(path))
            return true;
        QThread::msleep(20);
    }
    return QFile::exists(path);
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray launcherEntry(const QString &marker)
{
    // The marker path is quoted so spaces in the temporary folder survive splitting. %U is dropped
    // when the Exec line is split.
    return "[Desktop Entry]\nType=Application\nName=World of Warcraft\nExec=touch \"" + marker.toUtf8() + "\" %U\n";
}

} // namespace

TEST(RunningGame, RecognisesTheGameExecutables)
{
    // Matching ignores the folders, with either kind of slash, and the case of the extension. The
    // listed Wow suffixes count, while Wowser, a name without .exe, and the launcher names do not.
    const struct {
        const char *name;
        bool game;
    } cases[] = {
        { "Wow.exe", true },
        { "WowClassic.exe", true },
        { "Wow-64.exe", true },
        { "WowT.exe", true },
        { "WowB.exe", true },
        { "WowClassicT.exe", true },
        { "wow.EXE", true },
        { "C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe", true },
        { "Z:/games/World of Warcraft/_classic_/WowClassic.exe", true },
        { "Battle.net.exe", false },
        { "Wowser.exe", false },
        { "wow", false },
        { "World of Warcraft Launcher.exe", false },
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunningGame::isGameExecutable(QString::fromUtf8(c.name)), c.game) << c.name;
}

TEST(RunningGame, ScansProcessFolders)
{
    QTemporaryDir proc;
    writeFile(proc.filePath(QStringLiteral("1/comm")), "systemd\n");
    // The command line is written as NUL-separated arguments, the same form the kernel uses.
    writeFile(proc.filePath(QStringLiteral("1/cmdline")), QByteArray("/sbin/init\0splash\0", 18));
    writeFile(proc.filePath(QStringLiteral("self/comm")), "Wow.exe\n"); // not a process id
    QDir().mkpath(proc.filePath(QStringLiteral("77"))); // vanished process: nothing to read
    EXPECT_FALSE(RunningGame::isRunning(proc.path()));

    writeFile(proc.filePath(QStringLiteral("4242/comm")), "wine64-preload\n");
    // Here comm names the Wine loader, so the game can only be found through the Windows path in
    // the command line's first argument. A table folder that does not exist gives false.
    writeFile(proc.filePath(QStringLiteral("4242/cmdline")),
        QByteArray("C:\\Program Files (x86)\\World of Warcraft\\_retail_\\Wow.exe\0-launch\0", 63));
    EXPECT_TRUE(RunningGame::isRunning(proc.path()));
    EXPECT_FALSE(RunningGame::isRunning(proc.filePath(QStringLiteral("missing"))));
}

TEST(GameLauncher, StartsTheNamedEntryDetached)
{
    QTemporaryDir dir;
    const QString apps = dir.filePath(QStringLiteral("applications"));
    const QString marker = dir.filePath(QStringLiteral("launched"));
    writeFile(apps + QStringLiteral("/wow.desktop"), launcherEntry(marker));

    // Only an exact name matches, so Warcraft finds nothing and the call returns false.
    EXPECT_FALSE(GameLauncher::launchApplicationNamed(QStringLiteral("Warcraft"), { apps }));
    ASSERT_TRUE(GameLauncher::launchApplicationNamed(QStringLiteral("World of Warcraft"), { apps }));
    // The call returns before touch has run, so the test waits for the marker.
    EXPECT_TRUE(waitForFile(marker, 10000));

    writeFile(apps + QStringLiteral("/wow.desktop"),
        "[Desktop Entry]\nType=Application\nName=World of Warcraft\nExec=/nonexistent/program\n");
    // A program that does not exist makes the launch fail even though the entry is found.
    EXPECT_FALSE(GameLauncher::launchApplicationNamed(QStringLiteral("World of Warcraft"), { apps }));
}

// A process whose name is Wow.exe stands in for the running game: no second copy is started.
TEST(GameLauncher, DoesNotStartARunningGameAgain)
{
    QTemporaryDir dir;
    const QString fakeGame = dir.filePath(QStringLiteral("Wow.exe"));
    // A copy of sleep under the game's file name acts as the running game.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fakeGame));
    QProcess game;
    game.start(fakeGame, { QStringLiteral("30") });
    ASSERT_TRUE(game.waitForStarted(5000));
    QDeadlineTimer deadline(5000);
    // The game may not be seen at once, so the test waits up to five seconds for isGameRunning.
    while (!GameLauncher::isGameRunning() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(GameLauncher::isGameRunning());

    const QString apps = dir.filePath(QStringLiteral("applications"));
    const QString marker = dir.filePath(QStringLiteral("launched"));
    writeFile(apps + QStringLiteral("/wow.desktop"), launcherEntry(marker));
    // The call reports success although it starts nothing. The 300 ms pause gives a wrongly
    // started touch time to leave the marker.
    EXPECT_TRUE(GameLauncher::launchApplicationNamed(QStringLiteral("World of Warcraft"), { apps }));
    QThread::msleep(300);
    EXPECT_FALSE(QFile::exists(marker));

    game.kill();
    game.waitForFinished(5000);
}
