#include "platform/GameWatcher.h"
#include "platform/LaunchWatch.h"

#include <gtest/gtest.h>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A process table in a folder: one folder per process with comm and cmdline.
class FakeProcTable {
public:
    QString root() const { return m_dir.path(); }

    void add(int pid, const QByteArray &comm, const QByteArray &cmdline = {})
    {
        const QString folder = m_dir.filePath(QString::number(pid));
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/comm"), comm + '\n');
        write(folder + QStringLiteral("/cmdline"), cmdline);
    }
    void rename(int pid, const QByteArray &comm) { write(folder(pid) + QStringLiteral("/comm"), comm + '\n'); }
    void remove(int pid) { QDir(folder(pid)).removeRecursively(); }

private:
    QString folder(int pid) const { return m_dir.filePath(QString::number(pid)); }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
};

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
    QDir().mkpath(proc.root() + QStringLiteral("/self"));
    GameWatcher watcher(proc.root(), 1h);
    Edges edges(watcher);

    watcher.start();
    EXPECT_TRUE(watcher.isGameRunning());
    EXPECT_EQ(edges.started.count(), 0) << "a game already running is the starting state, not a start";

    proc.remove(812);
    watcher.scan();
    watcher.scan();
    EXPECT_EQ(edges.ended.count(), 1);
    EXPECT_FALSE(watcher.isGameRunning());

    // Started through wine: the Windows path is in the command line's second word.
    proc.add(900, "wine", QByteArray("wine\0C:\\Games\\World of Warcraft\\_retail_\\WowClassic.exe\0", 57));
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
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 0);
    proc.rename(500, "Wow-64.exe");
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 1);

    // The game's number now belongs to something else.
    proc.rename(500, "bash");
    watcher.scan();
    EXPECT_EQ(edges.ended.count(), 1);

    // A fork that runs exec a little after it appeared is seen.
    proc.add(600, "sh");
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
    watcher.scan();
    proc.rename(700, "Wow.exe");
    watcher.scan();
    EXPECT_EQ(edges.started.count(), 2);
}

TEST(GameWatcher, AMissingOrUnreadableTableMeansNoGame)
{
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
    ASSERT_FALSE(watcher.isGameRunning()) << "a game process is running on this machine";

    QProcess game;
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
    QString folder() const { return m_dir.filePath(QStringLiteral("runners/wine/8.0/bin")); }
    QString loader() const { return folder() + QStringLiteral("/wine64"); }
    // A fresh file in the loader's place, as a package upgrade leaves it.
    void install()
    {
        QFile::remove(loader());
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), loader()));
    }
    // The game as Wine shows it: the loader's file, the Windows executable as argv[0].
    void startGame(QProcess &game) const
    {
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
    EXPECT_TRUE(edges.ended.wait(2000));
    EXPECT_FALSE(watcher.isHoldingGame());
    game.waitForFinished(5000);
}

TEST(LaunchWatch, ReportsAStartOfAWatchedProgramAndFollowsAReplacedFile)
{
    FakeRunner runner;
    LaunchWatch watch;
    ASSERT_TRUE(watch.watch({ runner.loader(), runner.root() + QStringLiteral("/absent/*/wine") }));
    EXPECT_EQ(watch.watchedCount(), 1);
    QSignalSpy started(&watch, &LaunchWatch::started);

    const auto run = [&] {
        QProcess program;
        program.start(runner.loader(), { QStringLiteral("0") });
        ASSERT_TRUE(program.waitForFinished(5000));
    };
    run();
    EXPECT_TRUE(started.wait(2000));

    runner.install();
    QTest::qWait(100);
    started.clear();
    watch.refresh();
    EXPECT_EQ(watch.watchedCount(), 1);
    run();
    EXPECT_TRUE(started.wait(2000)) << "the replaced file is watched again";
}

TEST(LaunchWatch, TheDefaultLoadersCoverTheUsualRunnerFolders)
{
    QTemporaryDir home;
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
    watcher.expectStart();
    // The launcher's process turns into the game a moment later.
    proc.add(300, "lutris");
    QTest::qWait(700);
    static const char cmdline[] = "wine\0C:\\Games\\World of Warcraft\\_retail_\\Wow.exe";
    proc.add(301, "wine", QByteArray(cmdline, sizeof cmdline));
    EXPECT_TRUE(edges.started.wait(2000));
    EXPECT_TRUE(watcher.isGameRunning());
}

} // namespace
