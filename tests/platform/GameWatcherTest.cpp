#include "platform/GameWatcher.h"

#include <gtest/gtest.h>
#include <thread>

#include <QDir>
#include <QFile>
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

// At the product's interval, as the tray application runs it: the stand-in is known only by its
// command line (its comm stays "sleep"), its start is seen within a tick and its end at once.
TEST(GameWatcher, AtTheProductIntervalAStartIsSeenWithinATickAndAnEndAtOnce)
{
    ASSERT_LE(GameWatcher::defaultInterval, 5s);
    GameWatcher watcher(QStringLiteral("/proc"), GameWatcher::defaultInterval);
    Edges edges(watcher);
    watcher.start();
    ASSERT_FALSE(watcher.isGameRunning()) << "a game process is running on this machine";

    QProcess game;
    game.start(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), QStringLiteral("exec -a Wow.exe sleep 30") });
    ASSERT_TRUE(game.waitForStarted(5000));
    EXPECT_TRUE(edges.started.wait(5000));
    EXPECT_TRUE(watcher.isHoldingGame()) << "its end wakes the watcher";
    game.kill();
    EXPECT_TRUE(edges.ended.wait(2000));
    EXPECT_FALSE(watcher.isHoldingGame());
    game.waitForFinished(5000);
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
