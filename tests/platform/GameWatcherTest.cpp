/*
 * Checks the watcher that reports when the game starts and ends, together with LaunchWatch, which
 * notices when a Wine loader file is run. Most GameWatcher tests give it a fake process table in a
 * temporary folder and call scan() themselves, with a one-hour interval so no timed scan gets in
 * the way. Others use /proc with real processes that carry the name Wow.exe. In these tests,
 * gameStarted and gameTerminated fire on changes and not for the state start() finds. LaunchWatch,
 * given loader paths or patterns, emits started when one of them runs.
 */
#include "platform/GameWatcher.h"
#include "platform/LaunchWatch.h"

#include <gtest/gtest.h>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A process table in a folder: one folder per process with comm and cmdline.
class FakeProcTable {
public:
    QString root() const { return m_dir.path(); }

    // Each process is a folder named by its id, holding comm with a trailing newline and cmdline
    // exactly as given.
    void add(int pid, const QByteArray &comm, const QByteArray &cmdline = {})
    {
        const QString folder = m_dir.filePath(QString::number(pid));
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/comm"), comm + '\n');
        write(folder + QStringLiteral("/cmdline"), cmdline);
    }
    void rename(int pid, const QByteArray &comm) { write(folder(pid) + QStringLiteral("/comm"), comm + '\n'); }
    // As a process that runs exec: a new comm and command line.
    void exec(int pid, const QByteArray &comm, const QByteArray &cmdline)
    {
        rename(pid, comm);
        write(folder(pid) + QStringLiteral("/cmdline"), cmdline);
    }
    // An exited process not reaped yet keeps its comm; its command line is empty, its state Z.
    void exitUnreaped(int pid, const QByteArray &comm)
    {
        write(folder(pid) + QStringLiteral("/cmdline"), {});
        // The stat line has the pid, the name in parentheses and then state Z. The watcher must
        // count this as ended even though comm still names the game.
        write(folder(pid) + QStringLiteral("/stat"), QByteArray::number(pid) + " (" + comm + ") Z 1 1 1 0 -1\n");
    }
    void remove(int pid) { QDir(folder(pid)).removeRecursively(); }

private:
    QString folder(int pid) const { return m_dir.filePath(QString::number(pid)); }
    // Truncate makes a rewrite replace the old content. ASSERT_TRUE here returns from this helper
    // only.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
};

// Spies on both signals, so the tests count edges rather than reading state.
struct Edges {
    explicit Edges(GameWatcher &watcher)
        : started(&watcher, &GameWatcher::gameStarted)
        , ended(&watcher, &GameWatcher::gameTerminated)
    {
    }
    QSignalSpy started;
    QSignalSpy ended;
};

TEST(GameWatcher, ReportsEachStartAndEndOnceAndNotTheStartingState)
{
    FakeProcTable proc;
    proc.add(1, "systemd", QByteArray("/sbin/init\0", 11));
    proc.add(812, "Wow.exe");
    // A non-numeric folder is not a process and must be ignored.
    QDir().mkpath(proc.root() + QStringLiteral("/self"));
    // The one-hour interval means that only the explicit scans below run during the test.
    GameWatcher watcher(proc.root(), 1h);
    Edges edges(watcher);

    watcher.start();
    EXPECT_TRUE(watcher.isGameRunning());
    EXPECT_EQ(edges.started.count(), 0) << "a game already running is the starting state, not a start";

    proc.remove(812);
    // Two scans check that the end is reported once and not once per scan.
    watcher.scan();
    watcher.scan();
    EXPECT_EQ(edges.ended.count(), 1);
    EXPECT_FALSE(watcher.isGameRunning());

    // Started through wine: the Windows path is in the command line's second word.
    proc.add(900, "wine", QByteArray("wine\0C:\\Games\\World of Warcraft\\_retail_\\WowClassic.exe\0", 57));
    // Here comm is wine, so only the command line identifies the game. The two scans check that
    // the start is reported once.
    watcher.scan();
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 1);

    proc.remove(900);
    watcher.scan();
    EXPECT_EQ(edges.ended.count(), 2);
    EXPECT_EQ(edges.started.count(), 1);
}

TEST(GameWatcher, AProcessRenamedRightAfterItAppearedIsSeenAndAReusedNumberEndsTheGame)
{
    FakeProcTable proc;
    GameWatcher watcher(proc.root(), 1h);
    Edges edges(watcher);
    watcher.start();

    proc.add(500, "wine-preloader");
    // wine-preloader is not the game, but the watcher looks at this young process again and sees
    // its new name on the next scan.
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 0);
    proc.rename(500, "Wow-64.exe");
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 1);

    // The game's number now belongs to something else.
    proc.rename(500, "bash");
    // Same pid, different name: the game counts as gone.
    watcher.scan();
    EXPECT_EQ(edges.ended.count(), 1);

    // A fork that runs exec a little after it appeared is seen.
    proc.add(600, "sh");
    // Two scans while the process is still sh. A young process stays under watch, so the later
    // rename is still noticed.
    watcher.scan();
    watcher.scan();
    proc.rename(600, "Wow.exe");
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 2);
    proc.remove(600);
    watcher.scan();
    EXPECT_EQ(edges.ended.count(), 2);

    // A process that held still through its first two seconds is not examined again.
    proc.add(700, "sh");
    watcher.scan();
    std::this_thread::sleep_for(2100ms);
    // By this scan the process is more than two seconds old and unchanged, so the rename that
    // follows is not picked up.
    watcher.scan();
    proc.rename(700, "Wow.exe");
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 2);
}

TEST(GameWatcher, AMissingOrUnreadableTableMeansNoGame)
{
    // A table that does not exist gives no game and no signals.
    GameWatcher watcher(QStringLiteral("/nonexistent/proc"), 1h);
    Edges edges(watcher);
    watcher.start();
    watcher.scan();
    EXPECT_FALSE(watcher.isGameRunning());
    EXPECT_EQ(edges.started.count() + edges.ended.count(), 0);
}

TEST(GameWatcher, SeesAProcessNamedLikeTheGameInTheRealProcessTable)
{
    GameWatcher watcher(QStringLiteral("/proc"), 50ms);
    Edges edges(watcher);
    watcher.start();
    // A game already running on the machine would hide the start, so the test stops here.
    ASSERT_FALSE(watcher.isGameRunning()) << "a game process is running on this machine";

    QProcess game;
    // exec -a sets only argv[0] to Wow.exe while comm stays sleep, so the watcher has to find the
    // game by its command line. The 50 ms interval keeps the waits short.
    game.start(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), QStringLiteral("exec -a Wow.exe sleep 30") });
    ASSERT_TRUE(game.waitForStarted(5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return edges.started.count() == 1; }, 10000));
    game.kill();
    game.waitForFinished(5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edges.ended.count() == 1; }, 10000));
}

// A copy of a harmless program under a Wine loader's name, in a runner folder of its own.
class FakeRunner {
public:
    FakeRunner()
    {
        QDir().mkpath(folder());
        install();
    }
    // The version folder is what the * in the watched pattern has to match.
    QString folder() const { return m_dir.filePath(QStringLiteral("runners/wine/8.0/bin")); }
    QString loader() const { return folder() + QStringLiteral("/wine64"); }
    // A fresh file in the loader's place, as a package upgrade leaves it.
    void install()
    {
        // Removing and then copying gives a new file, not a rewrite of the old one, and the watch
        // has to follow that replacement.
        QFile::remove(loader());
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), loader()));
    }
    // The game as Wine shows it: the loader's file, the Windows executable as argv[0].
    void startGame(QProcess &game) const
    {
        // bash execs the loader with argv[0] set to Wow.exe, so the process runs the loader's file
        // while its command line names the game.
        game.start(QStringLiteral("/bin/bash"),
            { QStringLiteral("-c"), QStringLiteral("exec -a Wow.exe '%1' 30").arg(loader()) });
    }
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// At the product's interval, as the tray application runs it: the slow tick never comes during the
// test, so the start is seen only because the loader's start made the watcher look; its end at once.
TEST(GameWatcher, AtTheProductIntervalAGameStartedThroughAWatchedLoaderIsSeenAtOnce)
{
    // The interval must be long enough that no tick falls inside the waits below. A prompt start
    // signal can then only come from the loader being run.
    ASSERT_GE(GameWatcher::defaultInterval, 30s);
    FakeRunner runner;
    GameWatcher watcher(QStringLiteral("/proc"), GameWatcher::defaultInterval);
    watcher.setLaunchPrograms({ runner.root() + QStringLiteral("/runners/wine/*/bin/wine64") });
    Edges edges(watcher);
    watcher.start();
    ASSERT_FALSE(watcher.isGameRunning()) << "a game process is running on this machine";

    QProcess game;
    runner.startGame(game);
    ASSERT_TRUE(game.waitForStarted(5000));
    EXPECT_TRUE(edges.started.wait(5000));
    EXPECT_TRUE(watcher.isHoldingGame()) << "its end wakes the watcher";
    game.kill();
    // No tick is due, so the end arriving within two seconds shows the end is noticed without
    // waiting for one.
    EXPECT_TRUE(edges.ended.wait(2000));
    EXPECT_FALSE(watcher.isHoldingGame());
    game.waitForFinished(5000);
}

TEST(LaunchWatch, ReportsAStartOfAWatchedProgramAndFollowsAReplacedFile)
{
    FakeRunner runner;
    LaunchWatch watch;
    // The pattern under absent matches nothing, so only the loader is watched, and watch still
    // succeeds.
    ASSERT_TRUE(watch.watch({ runner.loader(), runner.root() + QStringLiteral("/absent/*/wine") }));
    EXPECT_EQ(watch.watchedCount(), 1);
    QSignalSpy started(&watch, &LaunchWatch::started);

    // Runs the loader to completion with sleep 0. Its start alone has to trigger the signal.
    const auto run = [&] {
        QProcess program;
        program.start(runner.loader(), { QStringLiteral("0") });
        ASSERT_TRUE(program.waitForFinished(5000));
    };
    run();
    EXPECT_TRUE(started.wait(2000));

    runner.install();
    QTest::qWait(100);
    // Clearing the spy after the wait means only the second run's signal counts. refresh must move
    // the watch onto the replaced file.
    started.clear();
    watch.refresh();
    EXPECT_EQ(watch.watchedCount(), 1);
    run();
    EXPECT_TRUE(started.wait(2000)) << "the replaced file is watched again";
}

TEST(LaunchWatch, TheDefaultLoadersCoverTheUsualRunnerFolders)
{
    QTemporaryDir home;
    // Empty files at four runner paths under home. winecfg in one of these bin folders is not a
    // loader and must not be counted.
    const QStringList installed {
        QStringLiteral("/.local/share/lutris/runners/wine/lutris-GE-8-x86_64/bin/wine64"),
        QStringLiteral("/.local/share/bottles/runners/soda-7.0/bin/wine"),
        QStringLiteral("/.steam/steam/steamapps/common/Proton 8.0/files/bin/wine64-preloader"),
        QStringLiteral("/.var/app/net.lutris.Lutris/data/lutris/runners/wine/wine-ge/bin/wine"),
    };
    for (const QString &file : installed) {
        QDir().mkpath(QFileInfo(home.path() + file).path());
        QFile(home.path() + file).open(QIODevice::WriteOnly);
    }
    QFile(home.path() + QStringLiteral("/.local/share/bottles/runners/soda-7.0/bin/winecfg"))
        .open(QIODevice::WriteOnly);
    LaunchWatch watch;
    ASSERT_TRUE(watch.watch(LaunchWatch::wineLoaders(home.path(), home.path() + QStringLiteral("/.local/share"))));
    // The system's own loaders are counted too when Wine is installed on this machine.
    qsizetype system = 0;
    for (const QString &path : LaunchWatch::wineLoaders(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent")))
        system += QFileInfo(path).isFile() ? 1 : 0;
    EXPECT_EQ(watch.watchedCount(), installed.size() + system);
}

TEST(GameWatcher, AGameStartedFromTheLaunchCommandIsKnownWithoutWaitingForATick)
{
    FakeProcTable proc;
    proc.add(1, "systemd");
    GameWatcher watcher(proc.root(), 1h);
    Edges edges(watcher);
    watcher.start();
    // After expectStart, the watcher finds the game within two seconds even with a one-hour
    // interval. The launcher's process appears first and the game about 700 ms later.
    watcher.expectStart();
    // The launcher's process turns into the game a moment later.
    proc.add(300, "lutris");
    QTest::qWait(700);
    // sizeof includes the final NUL, so the command line ends with a terminator just as the
    // kernel's does.
    static const char cmdline[] = "wine\0C:\\Games\\World of Warcraft\\_retail_\\Wow.exe";
    proc.add(301, "wine", QByteArray(cmdline, sizeof cmdline));
    EXPECT_TRUE(edges.started.wait(2000));
    EXPECT_TRUE(watcher.isGameRunning());
}

TEST(GameWatcher, AGameThatExitedAndIsNotReapedHasEnded)
{
    // In a table of its own: a zombie keeps its comm.
    FakeProcTable proc;
    proc.add(1, "systemd");
    proc.add(812, "Wow.exe");
    GameWatcher table(proc.root(), 1h);
    Edges tableEdges(table);
    table.start();
    ASSERT_TRUE(table.isGameRunning());
    // The process folder stays and comm is unchanged; only the Z state in stat and the empty
    // command line mark it as ended.
    proc.exitUnreaped(812, "Wow.exe");
    table.scan();
    EXPECT_FALSE(table.isGameRunning());
    EXPECT_EQ(tableEdges.ended.count(), 1);

    // In the system's table, at the product's interval: a stand-in named Wow.exe that ends and is
    // left unreaped for a while, as a Wine runner's loader may leave it.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("Wow.exe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    GameWatcher watcher(QStringLiteral("/proc"), GameWatcher::defaultInterval);
    Edges edges(watcher);
    watcher.start();
    ASSERT_FALSE(watcher.isGameRunning()) << "a game process is running on this machine";
    // posix_spawn with no wait leaves the dead child unreaped. A QProcess would collect its exit
    // status when it finishes.
    const QByteArray path = QFile::encodeName(program);
    char name[] = "Wow.exe";
    char seconds[] = "60";
    char *argv[] = { name, seconds, nullptr };
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ), 0);
    // The guard kills and reaps the child however the test exits, so no zombie outlives the test.
    const auto reap = qScopeGuard([pid] {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    });
    // At the product interval, expectStart is what makes the start show up within five seconds.
    watcher.expectStart();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges.started.count() == 1; }, 5000));
    ASSERT_TRUE(watcher.isHoldingGame());

    ::kill(pid, SIGKILL);
    QElapsedTimer clock;
    clock.start();
    // The stat file still exists with state Z afterwards, which shows the child was still a zombie
    // when the watcher judged it ended.
    EXPECT_TRUE(edges.ended.wait(2000)) << "the end is seen at once, not at the next tick";
    EXPECT_LT(clock.elapsed(), 2000);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly)) << "the stand-in was left unreaped";
    EXPECT_TRUE(stat.readAll().contains(") Z ")) << "it is a zombie, still named Wow.exe";
    EXPECT_FALSE(watcher.isGameRunning());
}

TEST(GameWatcher, ALauncherScriptThatExecsTheGameLateIsSeenAtTheNextTick)
{
    FakeProcTable proc;
    proc.add(1, "systemd");
    proc.add(300, "launch-wow.sh", QByteArray("/bin/sh\0launch-wow.sh\0", 22));
    // The 200 ms interval makes regular ticks frequent enough for the wait below.
    GameWatcher watcher(proc.root(), 200ms);
    Edges edges(watcher);
    watcher.start();
    // The script sets things up for longer than a new process is watched closely, then runs exec.
    QTest::qWait(2600);
    static const char cmdline[] = "wine\0C:\\Games\\World of Warcraft\\_retail_\\Wow.exe";
    proc.exec(300, "wine", QByteArray(cmdline, sizeof cmdline));
    EXPECT_TRUE(edges.started.wait(2000));
    EXPECT_TRUE(watcher.isGameRunning());
}

TEST(LaunchWatch, TheLoadersOfSteamLibrariesCompatibilityToolsFlatpakSteamAndHeroicAreWatched)
{
    QTemporaryDir home;
    QTemporaryDir otherDisk;
    const QString config = home.path() + QStringLiteral("/.config");
    const QString data = home.path() + QStringLiteral("/.local/share");
    // libraryfolders.vdf as Steam writes it, with a library on another disk.
    QDir().mkpath(data + QStringLiteral("/Steam/steamapps"));
    QFile vdf(data + QStringLiteral("/Steam/steamapps/libraryfolders.vdf"));
    ASSERT_TRUE(vdf.open(QIODevice::WriteOnly));
    // Entry 0 is Steam's own folder, entry 1 is on another disk, and entry 2 is a relative path
    // that steamLibraries must drop, as the expected list shows.
    vdf.write("\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + QFile::encodeName(data)
        + "/Steam\"\n\t\t\"label\"\t\t\"\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + QFile::encodeName(otherDisk.path())
        + "/SteamLibrary\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"1493710\"\t\t\"1234\"\n\t\t}\n\t}\n\t\"2\"\n\t{"
          "\n\t\t\"path\"\t\t\"relative/"
          "ignored\"\n\t}\n}\n");
    vdf.close();
    // One loader for each kind of location: the second library, compatibility tool folders under
    // data and under .steam/root, the sandboxed app folders, and the tool folders under config.
    const QStringList installed {
        otherDisk.path() + QStringLiteral("/SteamLibrary/steamapps/common/Proton 9.0 (Beta)/files/bin/wine64"),
        data + QStringLiteral("/Steam/compatibilitytools.d/GE-Proton9-20/files/bin/wine64"),
        home.path() + QStringLiteral("/.steam/root/compatibilitytools.d/GE-Proton8-32/files/bin/wine"),
        home.path()
            + QStringLiteral("/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/common/Proton - "
                             "Experimental/files/bin/wine64-preloader"),
        home.path()
            + QStringLiteral("/.var/app/com.valvesoftware.Steam/data/Steam/compatibilitytools.d/GE/files/bin/wine"),
        config + QStringLiteral("/heroic/tools/wine/Wine-GE-Proton8-26/bin/wine64"),
        config + QStringLiteral("/heroic/tools/proton/GE-Proton9-5/files/bin/wine"),
        home.path()
            + QStringLiteral("/.var/app/com.heroicgameslauncher.hgl/config/heroic/tools/wine/Wine-GE-latest/bin/wine"),
    };
    for (const QString &file : installed) {
        QDir().mkpath(QFileInfo(file).path());
        QFile(file).open(QIODevice::WriteOnly);
    }
    EXPECT_EQ(LaunchWatch::steamLibraries(data + QStringLiteral("/Steam/steamapps/libraryfolders.vdf")),
        (QStringList { data + QStringLiteral("/Steam"), otherDisk.path() + QStringLiteral("/SteamLibrary") }));
    LaunchWatch watch;
    // The three-argument form also searches the config folder.
    ASSERT_TRUE(watch.watch(LaunchWatch::wineLoaders(home.path(), data, config)));
    qsizetype system = 0;
    for (const QString &path : LaunchWatch::wineLoaders(QStringLiteral("/nonexistent"), QStringLiteral("/nonexistent")))
        system += QFileInfo(path).isFile() ? 1 : 0;
    EXPECT_EQ(watch.watchedCount(), installed.size() + system);
}

} // namespace
